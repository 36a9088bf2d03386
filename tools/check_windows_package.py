"""Checks the Windows packages that tools/package-windows.sh made:

    python3 tools/check_windows_package.py <dist folder> <version>

dist/orbiloge-<version>-win32.zip and -win64.zip must each hold exactly
orbiloge.exe, LISEZMOI.txt and installer-tache.ps1:

- orbiloge.exe: a PE executable for x86, resp. x64, without debug sections,
  with a version resource (the version in its fixed part and in its texts,
  product name Orbiloge, a file description naming the program's bits) and
  a manifest (asInvoker, Windows 10 among the supported systems, no UTF-8
  active code page: the ODBC driver manager converts text for the ANSI
  Access drivers through the system's ANSI code page);
- LISEZMOI.txt: UTF-8 with a byte order mark, CR LF line ends, naming the
  version and the program's bits; every path in the commands it gives is
  quoted (through runas and cmd /k too), and it holds what staff need of
  the scheduled task (LISEZMOI_MARKERS: the log in the journal folder and
  its limit, the proxy, the account's password, the task's results);
- installer-tache.ps1: ASCII, or UTF-8 with a byte order mark, so that
  Windows PowerShell 5.1 reads it right; CR LF line ends; the task it
  registers has a start-up trigger and a trigger repeated every 5 minutes
  without end, ignores a new start while it runs, and a restart count Task
  Scheduler accepts (1 to 255); its -Jours and -AttenteMs are validated to
  the program's ranges; it refuses a drive letter that is no local fixed
  disk (subst drives too), locks its folder down (Administrators and SYSTEM
  full control, the other users read and execute) and lets the task's
  account write in a journal folder only; it runs the check under the
  task's account before registering the task, lists the check's red lines
  when asking whether to go on, and quotes every path it passes on a
  command line.

Prints one line per package; exits with status 1 and the faults found
otherwise.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import (RT_MANIFEST, RT_VERSION, PeError, resources,  # noqa: E402
                      section_names, version_info)
from pe_machine import pe_machine  # noqa: E402

BOM = b"\xef\xbb\xbf"
PACKAGES = (("win32", 0x14C, "32"), ("win64", 0x8664, "64"))
FILES = {"orbiloge.exe", "LISEZMOI.txt", "installer-tache.ps1"}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def manifest_faults(manifest):
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as e:
        return ["its manifest is not XML (%s)" % e]
    faults = []
    elements = list(root.iter())
    levels = [e.get("level") for e in elements if local_name(e.tag) == "requestedExecutionLevel"]
    if levels != ["asInvoker"]:
        faults.append("its manifest asks for execution level %s, not asInvoker" % levels)
    systems = [e.get("Id", "").lower() for e in elements if local_name(e.tag) == "supportedOS"]
    if WINDOWS_10 not in systems:
        faults.append("its manifest does not name Windows 10 among its supported systems")
    if any(local_name(e.tag) == "activeCodePage" for e in elements):
        faults.append("its manifest sets an active code page")
    return faults


def version_faults(resource, bits, version):
    try:
        file_version, product_version, strings = version_info(resource)
    except PeError as e:
        return ["its version resource cannot be read (%s)" % e]
    faults = []
    numbers = tuple(int(n) for n in version.split(".")) + (0,)
    for name, found in (("file", file_version), ("product", product_version)):
        if found != numbers:
            faults.append("its %s version is %s, not %s"
                          % (name, ".".join(map(str, found)), ".".join(map(str, numbers))))
    expected = {"ProductName": "Orbiloge", "FileVersion": version, "ProductVersion": version}
    for name, text in expected.items():
        if strings.get(name) != text:
            faults.append("its %s is %r, not %r" % (name, strings.get(name), text))
    description = strings.get("FileDescription", "")
    if not description.startswith("Orbiloge %s bits" % bits):
        faults.append("its FileDescription %r does not begin with 'Orbiloge %s bits'"
                      % (description, bits))
    return faults


def executable_faults(data, bits, version):
    """What orbiloge.exe lacks: no debug sections, one version resource, one
    manifest."""
    try:
        names = section_names(data)
        found = resources(data)
    except PeError as e:
        return ["orbiloge.exe cannot be read (%s)" % e]
    faults = ["orbiloge.exe keeps debug section %s" % name for name in names
              if name.startswith((".debug", ".zdebug"))]
    for kind, check in ((RT_VERSION, lambda r: version_faults(r, bits, version)),
                        (RT_MANIFEST, manifest_faults)):
        label = "version resource" if kind == RT_VERSION else "manifest"
        if len(found.get(kind, [])) != 1:
            faults.append("orbiloge.exe has %d %ss, not 1" % (len(found.get(kind, [])), label))
        else:
            faults += ["orbiloge.exe: " + fault for fault in check(found[kind][0])]
    return faults


def powershell_statements(text):
    """The script's statements without comments, each continued line
    (ending in a backtick) joined to the next."""
    text = re.sub(r"<#.*?#>", "", text.replace("\r\n", "\n"), flags=re.S)
    text = re.sub(r"`\n", " ", text)
    return [line.strip() for line in text.split("\n")
            if line.strip() and not line.strip().startswith("#")]


def task_script_faults(text):
    """What the task that installer-tache.ps1 registers lacks."""
    statements = powershell_statements(text)
    faults = []
    triggers = {}
    for line in statements:
        m = re.match(r"\$(\w+)\s*=\s*New-ScheduledTaskTrigger\b(.*)$", line, re.I)
        if m:
            triggers[m.group(1).lower()] = m.group(2)
    at_startup = [name for name, options in triggers.items()
                  if re.search(r"-AtStartup\b", options, re.I)]
    repeated = [name for name, options in triggers.items()
                if re.search(r"-Once\b", options, re.I)
                and re.search(r"-RepetitionInterval\s+\(New-TimeSpan\s+-Minutes\s+5\)",
                              options, re.I)
                and not re.search(r"-RepetitionDuration\b", options, re.I)]
    if not at_startup:
        faults.append("installer-tache.ps1 makes no start-up trigger")
    if not repeated:
        faults.append("installer-tache.ps1 makes no trigger repeated every 5 minutes without end")
    registers = [line for line in statements if re.match(r"Register-ScheduledTask\b", line, re.I)]
    if len(registers) != 1:
        faults.append("installer-tache.ps1 registers %d tasks, not 1" % len(registers))
    else:
        m = re.search(r"-Trigger\s+(@\([^)]*\)|\$\w+)", registers[0], re.I)
        given = set(re.findall(r"\$(\w+)", m.group(1).lower())) if m else set()
        if not (given & set(at_startup) and given & set(repeated)):
            faults.append("installer-tache.ps1 does not register both triggers")
    settings = " ".join(line for line in statements if re.search(r"New-ScheduledTaskSettingsSet\b",
                                                                  line, re.I))
    counts = re.findall(r"-RestartCount\s+(\d+)\b", settings, re.I)
    if len(counts) != 1 or not 1 <= int(counts[0]) <= 255:
        faults.append("installer-tache.ps1 gives restart count %s, not one count from 1 to 255"
                      % (counts or "none"))
    if not re.search(r"-MultipleInstances\s+IgnoreNew\b", settings, re.I):
        faults.append("installer-tache.ps1 does not ignore a new start of a running task")
    return faults + script_safety_faults(statements)


# Whole numbers the script passes; any other variable on a command line is a
# path (or a name) that must be quoted.
NUMBER_VARIABLES = {"jours", "attentems"}
# The program's own ranges for its days back and its wait.
VALIDATED_RANGES = (("Jours", 0, 366), ("AttenteMs", 0, 86400000))
GRANTS = ("*S-1-5-32-544:(OI)(CI)F", "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-545:(OI)(CI)RX")
# What LISEZMOI.txt must say, as it says it: the fault named when it does not.
LISEZMOI_MARKERS = (
    ("ORBILOGE_LOG_FILE=C:\\Orbiloge\\journal\\",
     "its example log is not in C:\\Orbiloge\\journal"),
    ("ORBILOGE_LOG_MAX=10000000", "its example settings do not set ORBILOGE_LOG_MAX=10000000"),
    ("ORBILOGE_PROXY=", "it does not say how to set ORBILOGE_PROXY"),
    ("407", "it does not say what the check shows when the proxy refuses"),
    ("0x8007052E", "it does not explain the task result 0x8007052E"),
    ("0x80070569", "it does not explain the task result 0x80070569"),
    ("changement du mot de passe", "it does not say what to do after a change of the account's "
                                   "password"),
    ("n'expire jamais", "it does not advise an account whose password does not expire"),
)
PATH = re.compile(r"[A-Za-z]:\\|\\\\")


def without_quoted(text):
    """`text` without its double- and single-quoted parts."""
    return re.sub(r'"[^"]*"|\'[^\']*\'', " ", text)


def unquoted_paths(command):
    """The paths a Windows command line leaves unquoted, as each program on
    the way reads it: runas runs its last argument, a quoted command line
    whose \\" are quotes; cmd /k (or /c) drops the first and the last quote
    of what follows it before running it."""
    command = command.strip()
    m = re.match(r'runas\b(.*?)"((?:[^"\\]|\\.)*)"\s*$', command, re.I)
    if m:
        return unquoted_paths(m.group(1)) + unquoted_paths(m.group(2).replace('\\"', '"'))
    m = re.match(r"(cmd(?:\.exe)?\s+/[kc]\s+)(.*)$", command, re.I)
    if m:
        rest = m.group(2).strip()
        if rest.startswith('"'):
            last = rest.rfind('"')
            rest = rest[1:last] + rest[last + 1:] if last > 0 else rest[1:]
        return unquoted_paths(rest)
    return [word for word in without_quoted(command).split() if PATH.match(word)]


def lisezmoi_faults(text):
    """What LISEZMOI.txt lacks: quoted paths in its commands, and each of
    LISEZMOI_MARKERS."""
    faults = []
    for line in text.replace("\r\n", "\n").split("\n"):
        command = line.strip()
        if not line.startswith("  ") or not re.match(
                r'(runas|powershell|icacls|cmd|orbiloge|"?[A-Za-z]:\\\S*\.exe"?)(\s|$)', command,
                re.I):
            continue
        for path in unquoted_paths(command):
            faults.append("LISEZMOI.txt leaves %s unquoted in: %s" % (path, command))
    for marker, fault in LISEZMOI_MARKERS:
        if marker not in text:
            faults.append("LISEZMOI.txt: " + fault)
    return faults


def option_value(statement, name):
    """The text given to option -`name` of `statement`, up to its next option
    outside quotes and parentheses; None without the option."""
    m = re.search(r"\s-%s\s+" % name, statement, re.I)
    if not m:
        return None
    value, depth, quote = "", 0, None
    for n in range(m.end(), len(statement)):
        c = statement[n]
        if quote:
            if c == quote and statement[n - 1] != "`":
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and c == "-" and statement[n - 1].isspace() and \
                statement[n + 1:n + 2].isalpha():
            break
        value += c
    return value.strip()


def unquoted_variables(value):
    """The variables that a command-line text of the script (an option's
    value) leaves without quotes: in a format ('"{0}" {1}' -f $Base, $Jours)
    or a double-quoted string ("--check `"$Base`""); numbers need none."""
    m = re.fullmatch(r"\(\s*'((?:[^']|'')*)'\s+-f\s+(.*)\)", value, re.S)
    if m:
        names = [a.strip().lstrip("$") for a in m.group(2).split(",")]
        found = []
        for place in re.finditer(r"\{(\d+)\}", m.group(1)):
            index = int(place.group(1))
            name = names[index] if index < len(names) else "?"
            quoted = m.group(1)[place.start() - 1:place.start()] == '"' and \
                m.group(1)[place.end():place.end() + 1] == '"'
            if name.lower() not in NUMBER_VARIABLES and not quoted:
                found.append("$" + name)
        return found
    found = []
    for string in re.findall(r'"((?:[^"`]|`.)*)"', value):
        for var in re.finditer(r"\$\{?(\w+)\}?", string):
            quoted = string[var.start() - 2:var.start()] == '`"' and \
                string[var.end():var.end() + 2] == '`"'
            if var.group(1).lower() not in NUMBER_VARIABLES and not quoted:
                found.append("$" + var.group(1))
    for var in re.findall(r"\$(\w+)", re.sub(r'"(?:[^"`]|`.)*"|\'[^\']*\'', "", value)):
        if var.lower() not in NUMBER_VARIABLES:
            found.append("$" + var)
    return found


def script_safety_faults(statements):
    """What installer-tache.ps1 lacks of the checks that keep the task from
    running blind: see the module's description."""
    faults = []
    text = "\n".join(statements)
    for name, low, high in VALIDATED_RANGES:
        if not re.search(r"\[ValidateRange\(\s*%d\s*,\s*%d\s*\)\]\s*\[int\]\s*\$%s\b"
                         % (low, high, name), text, re.I):
            faults.append("installer-tache.ps1 does not validate -%s to %d..%d" % (name, low, high))
    if not (re.search(r"DriveType\s+-ne\s+'Fixed'", text, re.I)
            and re.search(r"\(\s*subst(\.exe)?\s*\)", text, re.I)):
        faults.append("installer-tache.ps1 does not refuse a drive that is no local fixed disk")
    rights = [line for line in statements
              if re.match(r'icacls\s+"?\$dossier"?\s', line, re.I) and "/inheritance:r" in line]
    if not rights or not all(grant.lower() in rights[0].lower() for grant in GRANTS) or \
            re.search(r"\*S-1-5-(32-545|11|1-0)\S*:\(OI\)\(CI\)[FMW]", rights[0], re.I):
        faults.append("installer-tache.ps1 does not lock its folder down (Administrators and "
                      "SYSTEM full control, read and execute for the others)")
    journal = [line for line in statements if re.match(r'icacls\s+"?\$journal"?\s', line, re.I)]
    if not (re.search(r"Join-Path\s+\$dossier\s+'journal'", text, re.I) and journal and
            re.search(r":\(OI\)\(CI\)M\b", journal[0])):
        faults.append("installer-tache.ps1 does not let the task's account write in a journal "
                      "folder")
    checks = [line for line in statements if re.match(r"(\$\w+\s*=\s*)?Start-Process\b", line, re.I)
              and "--check" in (option_value(line, "ArgumentList") or "")]
    registers = [n for n, line in enumerate(statements)
                 if re.match(r"Register-ScheduledTask\b", line, re.I)]
    as_account = checks and all(re.search(r"\s-%s\b" % option, checks[0], re.I)
                                for option in ("Credential", "Wait"))
    if not as_account or not registers or statements.index(checks[0]) > registers[0]:
        faults.append("installer-tache.ps1 does not run the check under the task's account before "
                      "registering the task")
    if not re.search(r"Where-Object\s*\{\s*\$_\s+-match\s+'\^ERROR", text, re.I):
        faults.append("installer-tache.ps1 does not list the check's red lines")
    for line in statements:
        for option in ("ArgumentList", "Argument", "Execute"):
            value = option_value(line, option)
            if value is None:
                continue
            for variable in unquoted_variables(value):
                faults.append("installer-tache.ps1 leaves %s unquoted in -%s of: %s"
                              % (variable, option, line))
    return faults


def windows_text_faults(name, data):
    faults = []
    if re.search(rb"(?<!\r)\n", data):
        faults.append("%s has line ends without CR" % name)
    try:
        data.decode("ascii")
        return faults
    except UnicodeDecodeError:
        pass
    if not data.startswith(BOM):
        faults.append("%s is not ASCII and has no UTF-8 byte order mark" % name)
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        faults.append("%s is not UTF-8" % name)
    return faults


def package_faults(path, machine, bits, version):
    if not os.path.isfile(path):
        return ["%s is missing" % path]
    faults = []
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if sorted(names) != sorted(FILES):
            faults.append("holds %s, not %s" % (sorted(names), sorted(FILES)))
        if "orbiloge.exe" in names:
            exe = z.read("orbiloge.exe")
            found = pe_machine(exe[:4096])
            if found != machine:
                faults.append("orbiloge.exe is for machine %s, not 0x%x"
                              % ("none" if found is None else "0x%x" % found, machine))
            else:
                faults += executable_faults(exe, bits, version)
        for name in ("LISEZMOI.txt", "installer-tache.ps1"):
            if name in names:
                faults += windows_text_faults(name, z.read(name))
        if "LISEZMOI.txt" in names:
            text = z.read("LISEZMOI.txt").decode("utf-8", errors="replace")
            if "Orbiloge %s pour Windows, programme %s bits" % (version, bits) not in text:
                faults.append("LISEZMOI.txt does not name version %s, %s bits" % (version, bits))
            if "@" in text.replace("\r\n", "\n").split("\n", 1)[0]:
                faults.append("LISEZMOI.txt keeps a placeholder")
            faults += lisezmoi_faults(text)
        if "installer-tache.ps1" in names:
            faults += task_script_faults(
                z.read("installer-tache.ps1").decode("utf-8-sig", errors="replace"))
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    dist, version = argv[1], argv[2]
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        print("check_windows_package: version %r is not x.y.z" % version, file=sys.stderr)
        return 1
    failed = False
    for suffix, machine, bits in PACKAGES:
        path = os.path.join(dist, "orbiloge-%s-%s.zip" % (version, suffix))
        faults = package_faults(path, machine, bits, version)
        for fault in faults:
            print("check_windows_package: %s: %s" % (os.path.basename(path), fault), file=sys.stderr)
        if faults:
            failed = True
        else:
            print("%s: orbiloge.exe (%s bits, PE machine 0x%x, version resource, manifest, "
                  "no debug sections), LISEZMOI.txt (quoted commands, the task's sections), "
                  "installer-tache.ps1 (both triggers, restart count, validated parameters, "
                  "drive guard, folder rights, check as the task's account, quoted paths)"
                  % (path, bits, machine))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
