/*
 * Handles Linux start at login and URL scheme registration through XDG desktop entry files. Names,
 * schemes and executable paths are checked before any file is touched, since they end up in file
 * names and entry lines. desktopExec() builds the Exec value that setAutostart() writes and
 * isAutostartEnabled() compares against. registerUrlScheme() writes a handler entry and then makes
 * it the scheme's default in mimeapps.list through setIniValue(). registerLaunchOperations()
 * exposes these, the kernel major version and a machine-store read as operations.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <sstream>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/internal/files.h"
#include "platform/native_api/launch.h"
#include "platform/native_api/machine_store.h"

namespace nativeapi {
namespace {

// Names become file names: keep them to a plain word.
bool safeName(const std::string& s) {
  // A leading dot is refused, which rules out . and .. and hidden files; no slash is allowed, so
  // the name cannot leave the autostart folder.
  if (s.empty() || s.size() > 64 || s[0] == '.') return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool safeExecutable(const std::string& path) {
  // The path must be absolute and free of line breaks, which would end the Exec line and start a
  // new key.
  return !path.empty() && path[0] == '/' && path.find_first_of("\n\r") == std::string::npos &&
         isValidUtf8(path);
}

std::string autostartPath(const std::string& appName) {
  return xdgConfigHome() + "/autostart/" + appName + ".desktop";
}

std::string handlerName(const std::string& scheme) { return "zorvik-" + scheme + "-handler.desktop"; }

// RFC 3986 scheme, lower case as registered.
bool validScheme(const std::string& s) {
  if (s.empty() || s.size() > 64 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Sets key=value in [section] of an ini-style file, keeping everything else.
std::string setIniValue(const std::string& content, const std::string& section, const std::string& key,
                        const std::string& value) {
  // Example: with [Default Applications] holding x=a then y=b, setting x to c gives x=c then y=b.
  // A missing key is added at the end of its section, before the next header or at the end of the
  // file, and a missing section is appended with the key. Key lines after the first match are
  // dropped, and every output line ends in a newline.
  std::istringstream in(content);
  std::ostringstream out;
  std::string line;
  bool inSection = false, sectionSeen = false, written = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      if (inSection && !written) {
        out << key << '=' << value << '\n';
        written = true;
      }
      inSection = line == "[" + section + "]";
      sectionSeen = sectionSeen || inSection;
    } else if (inSection && line.rfind(key + "=", 0) == 0) {
      if (!written) out << key << '=' << value << '\n';
      written = true;
      continue;
    }
    out << line << '\n';
  }
  if (!written) {
    if (!sectionSeen) out << '[' << section << "]\n";
    out << key << '=' << value << '\n';
  }
  return out.str();
}

std::optional<std::string> entryValue(const std::string& content, const std::string& key) {
  std::istringstream in(content);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    // Only the [Desktop Entry] group is searched and the first match wins; the value is the raw
    // text after the equals sign.
    if (!line.empty() && line.front() == '[') inEntry = line == "[Desktop Entry]";
    else if (inEntry && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string desktopExec(const std::string& executable) {
  std::string quoted = "\"";
  for (char c : executable) {
    // Example: /opt/a$b becomes "/opt/a\$b" with Exec quoting, then "/opt/a\\$b" once backslashes
    // are doubled; a % becomes %% so it is not read as a field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // The entry's own string escaping comes on top of the Exec quoting.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out.push_back(c);
  }
  return out;
}

bool setAutostart(const std::string& appName, const std::string& executable, bool enabled) {
  if (!safeName(appName) || !safeExecutable(executable)) return false;
  try {
    const auto path = autostartPath(appName);
    if (!enabled) {
      // Disabling removes the entry; a file that is already missing counts as success.
      return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    writeFileAtomic(path, "[Desktop Entry]\nType=Application\nName=" + appName + "\nExec=" +
                              desktopExec(executable) +
                              "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    return true;
  } catch (const std::exception& e) {
    logWarning(std::string("autostart: ") + e.what());
    return false;
  }
}

bool isAutostartEnabled(const std::string& appName, const std::string& executable) {
  if (!safeName(appName) || !safeExecutable(executable)) return false;
  try {
    const auto content = readFile(autostartPath(appName));
    if (!content) return false;
    // Enabled only when the entry is neither hidden nor switched off and its Exec equals this
    // executable's value exactly, so an entry for another path reads as disabled.
    if (entryValue(*content, "Hidden") == "true") return false;
    if (entryValue(*content, "X-GNOME-Autostart-enabled") == "false") return false;
    return entryValue(*content, "Exec") == desktopExec(executable);
  } catch (const std::exception&) {
    return false;
  }
}

bool registerUrlScheme(const std::string& scheme, const std::string& executable) {
  if (!validScheme(scheme) || !safeExecutable(executable)) return false;
  try {
    const auto name = handlerName(scheme);
    // %u has the launcher pass the URL as one argument.
    writeFileAtomic(xdgDataHome() + "/applications/" + name,
                    "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=" + desktopExec(executable) +
                        " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + scheme + ";\n");
    const auto listPath = xdgConfigHome() + "/mimeapps.list";
    // A missing mimeapps.list is treated as empty, so the section and key are created.
    const auto list = readFile(listPath).value_or("");
    writeFileAtomic(listPath, setIniValue(list, "Default Applications", "x-scheme-handler/" + scheme, name));
    return true;
  } catch (const std::exception& e) {
    logWarning(std::string("url scheme: ") + e.what());
    return false;
  }
}

std::uint32_t osMajorVersion() {
  utsname u{};
  if (::uname(&u) != 0) return 0;
  // A release such as 6.8.0 yields its leading number, 6; uname failure gives 0.
  return static_cast<std::uint32_t>(std::strtoul(u.release, nullptr, 10));
}

void registerLaunchOperations(OpTable& t) {
  using nativewire::Op;
  t.async(Op::setAutostart, [](Reader& r) {
    auto name = r.text();
    r.text();  // the second name is the same product name
    auto exe = r.text();
    const bool enabled = r.boolean();
    return [name, exe, enabled] { return Writer().boolean(setAutostart(name, exe, enabled)).take(); };
  });
  t.async(Op::isAutostartEnabled, [](Reader& r) {
    auto name = r.text();
    auto exe = r.text();
    return [name, exe] { return Writer().boolean(isAutostartEnabled(name, exe)).take(); };
  });
  t.async(Op::registerUrlScheme, [](Reader& r) {
    auto scheme = r.text();
    auto exe = r.text();
    return [scheme, exe] { return Writer().boolean(registerUrlScheme(scheme, exe)).take(); };
  });
  t.async(Op::osMajorVersion, [](Reader&) { return [] { return Writer().u32(osMajorVersion()).take(); }; });
  t.sync(Op::readLocalMachineDword, [](Reader& r) {
    const auto key = r.text();
    const auto value = r.text();
    // The reply is boolean true plus the value, or absent when readDword finds nothing.
    const auto v = machinestore::readDword(key, value);
    Writer w;
    if (v) w.boolean(true).u32(*v);
    else w.absent();
    return w.take();
  });
}

}  // namespace nativeapi
