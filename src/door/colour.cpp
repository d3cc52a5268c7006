// The colour selectors: the local screen always shows colour; the caller gets an escape in
// front of the text only while ANSI colour is on.
#include "door/door.h"

namespace zeltar {

namespace {

std::string sgr(const char* body) {
  return std::string("\x1b") + body;
}

}  // namespace

void Door::ansiColorOn() {
  auto& e = s_.colorEscapes;
  e.blue = sgr("[1;34;40m");
  e.green = sgr("[1;32;40m");
  e.cyan = sgr("[1;36;40m");
  e.red = sgr("[1;31;40m");
  e.magenta = sgr("[1;35;40m");
  e.yellow = sgr("[1;33;40m");
  e.white = sgr("[1;37;40m");
}

void Door::ansiColorOff() {
  s_.colorEscapes = {};
}

void Door::sendPrefixed() {
  if (remote()) {
    p_.line.send(s_.pendingPrefix + s_.pendingText);
    if (s_.conventions.promptAgain) extendOpenLine(s_.pendingPrefix, s_.pendingText);
  }
  p_.console.print(s_.pendingText, false);
  s_.pendingPrefix.clear();
  s_.pendingText.clear();
  checkCarrier();
}

void Door::selectColor(int foreground, const std::string& escape) {
  p_.console.setColor(foreground, 0);
  s_.pendingPrefix = escape;
  sendPrefixed();
}

void Door::useBlue() {
  selectColor(9, s_.colorEscapes.blue);
}
void Door::useGreen() {
  selectColor(10, s_.colorEscapes.green);
}
void Door::useCyan() {
  selectColor(11, s_.colorEscapes.cyan);
}
void Door::useRed() {
  selectColor(12, s_.colorEscapes.red);
}
void Door::useMagenta() {
  selectColor(13, s_.colorEscapes.magenta);
}
void Door::useYellow() {
  selectColor(14, s_.colorEscapes.yellow);
}
void Door::useWhite() {
  selectColor(15, s_.colorEscapes.white);
}

}  // namespace zeltar
