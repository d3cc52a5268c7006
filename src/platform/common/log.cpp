/*
 * Turns events into log text held in plain strings; the one Log defined here discards what it
 * gets. logFileLine joins the fields of a line and sends node and message through oneLine, which
 * asks utf8Length at each byte from 0x80 up whether a whole character starts there. CP437 text has
 * to go through cp437ForLog first, because oneLine reads its input as UTF-8 and would escape or
 * misread the high bytes.
 */
#include "platform/common/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/cp437.h"

namespace zeltar {

Log& quietLog() {
  class Quiet final : public Log {
   public:
    void write(Severity, std::string_view) override {}
    void setNode(std::string_view) override {}
  };
  // Built on the first call and shared by all callers, so the returned reference stays valid until
  // static objects are destroyed at exit.
  static Quiet quiet;
  return quiet;
}

std::string_view severityName(Severity severity) {
  switch (severity) {
    case Severity::Info:
      return "info";
    case Severity::Warning:
      return "warning";
    case Severity::Error:
      return "error";
  }
  return "error";
}

namespace {

void escape(std::string& out, unsigned char byte) {
  // Exactly a backslash, x, two digits and the terminating NUL; the unsigned parameter keeps %02x
  // to two digits.
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  out += text;
}

// The length of the well-formed UTF-8 character at the start of text (RFC 3629: no overlong
// form, no surrogate, nothing past U+10FFFF), and its code point; 0 when there is none.
std::size_t utf8Length(std::string_view text, char32_t& cp) {
  const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so text must not be empty. cp may be changed even when the
  // result is 0.
  const unsigned char lead = at(0);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1FU;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0FU;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07U;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0U) != 0x80) return 0;
    cp = (cp << 6) | (at(i) & 0x3FU);
  }
  // least refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 32 && byte < 127) {
      out += text[i++];
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = byte < 0x80 ? 0 : utf8Length(text.substr(i), cp);
    if (length == 0) {
      // Only one byte is consumed, so a good character after a broken one survives: C3 41 becomes
      // \xc3A.
      escape(out, byte);
      ++i;
    } else if (cp <= 0x9F) {
      for (std::size_t k = 0; k < length; ++k) escape(out, static_cast<unsigned char>(text[i + k]));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string cp437ForLog(std::string_view text) {
  return cp437ToUtf8(text);
}

std::string isoTimestamp(const std::tm& local, long utcOffsetSeconds) {
  const char sign = utcOffsetSeconds < 0 ? '-' : '+';
  // The sign is written separately, so the divisions work on a positive value: -12600 seconds
  // gives 210 minutes, written -03:30.
  const long offsetMinutes = std::labs(utcOffsetSeconds) / 60;
  char text[128];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
                static_cast<int>(offsetMinutes / 60 % 100), static_cast<int>(offsetMinutes % 60));
  return text;
}

std::string logFileLine(std::string_view timestamp, long pid, std::string_view node,
                        Severity severity, std::string_view text) {
  std::string line(timestamp);
  line += " zeltar[" + std::to_string(pid) + "] node ";
  // A line feed in node or text becomes \x0a here; timestamp is copied as given.
  line += node.empty() ? std::string("-") : oneLine(node);
  line += ' ';
  line += severityName(severity);
  line += ": ";
  line += oneLine(text);
  line += '\n';
  return line;
}

std::string errorText(int error) {
  std::string text = std::strerror(error);
  // "Permission denied" reads as part of a sentence once its capital is gone.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string accessErrorText(int error, std::string_view path,
                            const std::optional<std::string>& group) {
  std::string text = errorText(error);
  if (error == EACCES && group) {
    text += " (only group " + *group + " may open ";
    text += path;
    text += ")";
  }
  return text;
}

}  // namespace zeltar
