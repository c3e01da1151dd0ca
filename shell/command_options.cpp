/*
 * Turns the command line into a checked CommandOptions, and that into what an option run needs: a
 * key script, a menu argument and the path requests. ReadCommandOptions walks the arguments once;
 * each value is checked and normalised as it is read, while the rules between options wait until
 * the last argument, so --owner may stand before --install. The functions after it rely on that:
 * they take drive letters as upper case and paths as already in the scan's form. A failure comes
 * back as false with a message for the caller to print.
 */
#include "shell/command_options.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "drivetable/drive_table.h"
#include "drivetable/path_requests.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/key_script.h"

namespace {
// Counted in code page 437 characters, not in the bytes of the UTF-8 text.
constexpr std::size_t MaxOwnerName = 20;
// The drive and its colon count too: C:\FILES takes 8 of the 32.
constexpr std::size_t MaxTablePath = 32;

// Help and Version are left out, so SetAction lets a real action replace them instead of reporting
// a conflict.
bool IsAction(OptionAction a) {
  return a == OptionAction::Install || a == OptionAction::BuildTable || a == OptionAction::Protocols ||
         a == OptionAction::Check;
}

const char* ActionName(OptionAction a) {
  switch (a) {
    case OptionAction::Install: return "--install";
    case OptionAction::BuildTable: return "--build-table";
    case OptionAction::Protocols: return "--protocols";
    case OptionAction::Check: return "--check";
    default: return "";
  }
}

// A text as a quoted string of the key script.
std::string Quoted(const std::string& text) {
  std::string s = "\"";
  for (char c : text) {
    // The escape keeps a quote in the name from ending the string: A"B becomes "A\"B".
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

// The name's length in code page 437 characters; false when one has no code there or is a
// control character (Backspace, Escape and Enter would edit the line instead).
bool OwnerLength(const std::string& utf8, std::size_t& length, std::string& error) {
  for (char c : utf8) {
    // Without the cast, a UTF-8 byte of 0x80 or more would be negative where char is signed and
    // would pass for a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = "--owner: the name holds a control character";
      return false;
    }
  }
  std::vector<ScriptItem> items;
  std::string why;
  // The name is parsed in the same quoted form that OptionKeyScript puts into the script. Each
  // character becomes one item, so a two-byte é counts as one.
  if (!ParseKeyScript(Quoted(utf8), items, why)) {
    error = "--owner: the name has a character without a code page 437 code";
    return false;
  }
  length = items.size();
  return true;
}

// A DOS path as the scan records it: upper case, backslashes, no trailing one ("C:" for a
// root), every component an 8.3 name, at most 32 characters.
bool TablePath(const char* option, std::string_view given, std::string& path, std::string& error) {
  path.clear();
  for (char c : given) {
    char u = c == '/' ? '\\' : c;
    if (u >= 'a' && u <= 'z') u = static_cast<char>(u - 'a' + 'A');
    path += u;
  }
  while (path.size() > 2 && path.back() == '\\') path.pop_back();
  std::string what = std::string(option) + " " + std::string(given) + ": ";
  // The size test comes first because the others index the text. C:FILES, relative to the drive's
  // current directory, is refused: its third character is no backslash.
  if (path.size() < 2 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' ||
      (path.size() > 2 && path[2] != '\\')) {
    error = what + "not a DOS path with a drive letter (such as C:\\FILES)";
    return false;
  }
  // Components begin after the drive, colon and backslash. For C:\A\BC the loop checks 3 to 4 and
  // then 5 to 7; for a bare C: it does not run at all.
  std::size_t at = 3;
  while (at < path.size()) {
    std::size_t end = path.find('\\', at);
    if (end == std::string::npos) end = path.size();
    if (!DosValidName(std::string_view(path).substr(at, end - at))) {
      error = what + "\"" + path.substr(at, end - at) + "\" is not a DOS name";
      return false;
    }
    at = end + 1;
  }
  if (path.size() > MaxTablePath) {
    error = what + "longer than the 32 characters a drive table path holds";
    return false;
  }
  return true;
}

// The value of an option: "--name=value" or the next argument.
bool TakeValue(int argc, char** argv, int& i, std::string_view name, std::string& value, std::string& error) {
  std::string_view a = argv[i];
  // "--owner=" yields an empty value, which is left to the check of that option.
  if (a.size() > name.size() && a[name.size()] == '=') {
    value = std::string(a.substr(name.size() + 1));
    return true;
  }
  if (i + 1 >= argc) {
    error = std::string(name) + " needs a value";
    return false;
  }
  // The next argument is taken as it stands, even when it begins with '-'. Moving i keeps the
  // caller's loop from reading it again as an option.
  value = argv[++i];
  return true;
}

bool Named(std::string_view a, std::string_view name) {
  // The name must end there or be followed by '=', so --marker does not pass for --mark.
  return a == name || (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=');
}

bool SetAction(CommandOptions& o, OptionAction a, std::string& error) {
  // Repeating the same action is allowed; only two different ones conflict.
  if (IsAction(o.action) && o.action != a) {
    error = std::string(ActionName(o.action)) + " and " + ActionName(a) + " cannot be given together";
    return false;
  }
  o.action = a;
  return true;
}

// The owner and drive flags say that the option was given. Help and version pass before the other
// rules, so they work beside options that would otherwise need an action.
bool CheckTogether(const CommandOptions& o, bool positional, bool owner, bool drive, std::string& error) {
  bool marking = !o.marks.empty() || !o.upload.empty() || !o.download.empty();
  if (o.action == OptionAction::Help || o.action == OptionAction::Version) return true;
  if (IsAction(o.action) && positional) {
    error = std::string(ActionName(o.action)) + " takes no argument of the menu (A, B, C)";
    return false;
  }
  if ((owner || drive) && o.action != OptionAction::Install) {
    error = "--owner and --drive go with --install";
    return false;
  }
  if (marking && o.action != OptionAction::Install && o.action != OptionAction::BuildTable) {
    error = "--mark, --upload and --download go with --build-table or --install";
    return false;
  }
  // --protocols accepts --yes although OptionRunAsks has no question for it.
  if (o.yes && (o.action == OptionAction::None || o.action == OptionAction::Check)) {
    error = "--yes goes with --install, --build-table or --protocols";
    return false;
  }
  if (o.action == OptionAction::Install && (!owner || !drive)) {
    error = "--install needs --owner NAME and --drive L";
    return false;
  }
  // Repeats were dropped in ReadOne, so this counts distinct paths. RequestOptionPaths fills its
  // slots without a check of its own and depends on this limit.
  if (o.marks.size() > static_cast<std::size_t>(DrivePathSlots)) {
    error = "more than 120 --mark paths (the drive table holds 120)";
    return false;
  }
  return true;
}

// The owner's name: 1 to 20 characters.
bool ReadOwner(const std::string& value, CommandOptions& o, std::string& error) {
  std::size_t length = 0;
  if (!OwnerLength(value, length, error)) return false;
  if (length == 0 || length > MaxOwnerName) {
    error = length == 0 ? "--owner: the name is empty" : "--owner: the name is longer than 20 characters";
    return false;
  }
  o.owner = value;
  return true;
}

// A drive letter in either case, a colon after it or not.
bool ReadDrive(std::string value, CommandOptions& o, std::string& error) {
  if (value.size() == 2 && value[1] == ':') value.pop_back();
  // An empty or longer value becomes 0, which fails the letter test below; "d:" has lost its colon
  // by now and ends as D.
  char l = value.size() == 1 ? value[0] : 0;
  if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
  if (l < 'A' || l > 'Z') {
    error = "--drive: " + value + " is not a drive letter";
    return false;
  }
  o.drive = l;
  return true;
}

// Reads the option at i and leaves i on the last argument it used, so that the caller's ++i
// reaches the next option.
bool ReadOne(int argc, char** argv, int& i, CommandOptions& o, bool& owner, bool& drive, std::string& error) {
  std::string_view a = argv[i];
  std::string value;
  if (a == "-h" || a == "--help") {
    if (o.action == OptionAction::None) o.action = OptionAction::Help;
  } else if (a == "-V" || a == "--version") {
    if (o.action == OptionAction::None) o.action = OptionAction::Version;
  } else if (a == "--install") {
    return SetAction(o, OptionAction::Install, error);
  } else if (a == "--build-table") {
    return SetAction(o, OptionAction::BuildTable, error);
  } else if (a == "--protocols") {
    return SetAction(o, OptionAction::Protocols, error);
  } else if (a == "--check") {
    if (!SetAction(o, OptionAction::Check, error)) return false;
    // The directory is optional, so an argument that begins with '-' is left to be read as an
    // option. checkDirGiven tells an empty directory argument from none.
    if (i + 1 < argc && argv[i + 1][0] != '-') {
      o.checkDir = argv[++i];
      o.checkDirGiven = true;
    }
  } else if (a == "--yes") {
    o.yes = true;
  } else if (Named(a, "--owner")) {
    if (!TakeValue(argc, argv, i, "--owner", value, error) || !ReadOwner(value, o, error)) return false;
    owner = true;
  } else if (Named(a, "--drive")) {
    if (!TakeValue(argc, argv, i, "--drive", value, error) || !ReadDrive(value, o, error)) return false;
    drive = true;
  } else if (Named(a, "--mark") || Named(a, "--upload") || Named(a, "--download")) {
    // Without '=' find returns npos and the whole argument is the name.
    std::string name(a.substr(0, a.find('=')));
    std::string path;
    if (!TakeValue(argc, argv, i, name, value, error) || !TablePath(name.c_str(), value, path, error))
      return false;
    // For the two defaults the last one given wins; marks add up in the order given.
    if (name == "--upload") {
      o.upload = path;
    } else if (name == "--download") {
      o.download = path;
    } else if (std::find(o.marks.begin(), o.marks.end(), path) == o.marks.end()) {
      o.marks.push_back(path);
    }
  } else {
    error = "unknown option " + std::string(a);
    return false;
  }
  return true;
}

}  // namespace

bool ReadCommandOptions(int argc, char** argv, CommandOptions& options, std::string& error) {
  options = CommandOptions{};
  bool owner = false, drive = false, positional = false;
  for (int i = 1; i < argc; ++i) {
    // Values of options never get here, since ReadOne has stepped over them. An empty argument
    // counts as positional.
    if (argv[i][0] != '-') {
      positional = true;
      continue;
    }
    if (!ReadOne(argc, argv, i, options, owner, drive, error)) return false;
  }
  return CheckTogether(options, positional, owner, drive, error);
}

bool OptionDrivesMounted(const CommandOptions& o, std::string& error) {
  // The letter becomes a drive number from 0 for A. It is in range because ReadDrive and TablePath
  // let only A to Z through.
  auto mounted = [&](char letter, const std::string& what) {
    if (!DosDriveRoot(letter - 'A').empty()) return true;
    error = what + ": drive " + std::string(1, letter) + ": is not mounted (KXSETUP_DRIVES)";
    return false;
  };
  if (o.action == OptionAction::Install && !mounted(o.drive, "--drive")) return false;
  for (const std::string& m : o.marks) {
    if (!mounted(m[0], "--mark " + m)) return false;
  }
  if (!o.upload.empty() && !mounted(o.upload[0], "--upload " + o.upload)) return false;
  if (!o.download.empty() && !mounted(o.download[0], "--download " + o.download)) return false;
  return true;
}

std::string OptionKeyScript(const CommandOptions& o) {
  // Past the builder's help panel, out of the picker (the paths are marked and chosen by
  // then), and Y at "Save Drive Table" when that is asked: only with marks.
  std::string builder = "Space q";
  if (!o.marks.empty()) builder += " y";
  switch (o.action) {
    // Owner Ann, drive C and no marks give: y "Ann" Enter C y Space q Enter. With a mark, y stands
    // between q and the last Enter.
    case OptionAction::Install:
      // Install? the name, the drive, the confirmation; the builder of a first installation;
      // the closing text's key.
      return "y " + Quoted(o.owner) + " Enter " + std::string(1, o.drive) + " y " + builder + " Enter";
    case OptionAction::BuildTable: return builder;
    default: return {};
  }
}

// The second character matters only by being there: SetUpParameters sets RunOnce for an argument
// longer than one character.
const char* OptionArgument(const CommandOptions& o) {
  switch (o.action) {
    case OptionAction::Install: return "AX";
    case OptionAction::BuildTable: return "BX";
    default: return "CX";
  }
}

void RequestOptionPaths(const CommandOptions& o) {
  // Starting from an empty list makes MarkCount begin at 0 and drops earlier requests.
  PathRequests = PathRequestList{};
  for (const std::string& m : o.marks)
    PathRequests.Marks[static_cast<std::size_t>(PathRequests.MarkCount++)].Assign(m);
  PathRequests.Upload.Assign(o.upload);
  PathRequests.Download.Assign(o.download);
}

// For the builder this is the same condition that adds y to the key script; the two must change
// together.
bool OptionRunAsks(const CommandOptions& o) {
  return o.action == OptionAction::Install || (o.action == OptionAction::BuildTable && !o.marks.empty());
}
