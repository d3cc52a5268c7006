#include "door/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zeltar {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A descriptor number: digits only, no larger than an int.
std::optional<int> descriptor(const std::string& text) {
  int value = 0;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  DoorOptions& options = parsed.options;
  std::vector<std::string> words;
  auto failed = [&parsed](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Long switches are spelled exactly; a door kit's single-dash spelling in any case.
    const std::string key = name.starts_with("--") ? name : lower(name);
    const bool takesValue = key == "--socket" || key == "-socket" || key == "--connect";
    const bool layer = key == "--telnet" || key == "--utf8";
    if (key != "--stdio" && !layer && !takesValue) return failed("unknown switch " + name);
    if (takesValue && !value) {
      if (i + 1 >= args.size()) return failed(name + " needs a value");
      value = args[++i];
    }
    if (!takesValue && value) return failed(name + " takes no value");
    if (layer) {
      (key == "--telnet" ? options.telnet : options.utf8) = true;
      continue;
    }
    if (options.line) return failed("only one of --stdio, --socket and --connect may be given");

    if (key == "--stdio") {
      options.line = LineChoice::Kind::Stdio;
    } else if (key == "--connect") {
      if (value->empty()) return failed(name + " needs a value");
      options.line = LineChoice::Kind::Connect;
      options.connectTo = *value;
    } else {
      const std::optional<int> fd = descriptor(*value);
      if (!fd) return failed(name + " needs a descriptor number, not \"" + *value + "\"");
      options.line = LineChoice::Kind::Socket;
      options.socketFd = *fd;
    }
  }

  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) options.commandArgument += ' ';
    options.commandArgument += words[i];
  }
  return parsed;
}

}  // namespace zeltar
