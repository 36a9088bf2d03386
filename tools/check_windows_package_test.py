"""Tests of check_windows_package.py: the task script's checks on the real
script and on variants of it, and the executable's checks on small programs
built with MinGW-w64 and its resource compiler (skipped where they are not
installed)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import check_windows_package as check

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGING = os.path.join(ROOT, "packaging", "windows")


def read(name):
    with open(os.path.join(PACKAGING, name), encoding="utf-8") as f:
        return f.read()


class TaskScriptTest(unittest.TestCase):
    def test_the_script_of_the_package_passes(self):
        script = read("installer-tache.ps1")
        self.assertEqual(check.task_script_faults(script), [])
        # As packaged: CR LF line ends.
        self.assertEqual(check.task_script_faults(script.replace("\n", "\r\n")), [])

    def test_each_missing_piece_is_a_fault(self):
        script = read("installer-tache.ps1")
        cases = [
            ("restart count 999", r"-RestartCount \d+", "-RestartCount 999", "restart count"),
            ("restart count 0", r"-RestartCount \d+", "-RestartCount 0", "restart count"),
            ("no restart count", r"-RestartCount \d+ ", "", "restart count"),
            ("a new instance beside the running one", r"-MultipleInstances IgnoreNew",
             "-MultipleInstances Parallel", "new start"),
            ("every 10 minutes", r"-Minutes 5\)", "-Minutes 10)", "5 minutes"),
            ("repetition for a day",
             r"(-RepetitionInterval \(New-TimeSpan -Minutes 5\))",
             r"\1 -RepetitionDuration (New-TimeSpan -Days 1)", "5 minutes"),
            ("start-up trigger only", r"-Trigger @\([^)]*\)", "-Trigger $auDemarrage",
             "both triggers"),
            ("repetition only in a comment", r"\$toutesLes5Minutes = ",
             "# $toutesLes5Minutes = ", "5 minutes"),
            ("no start-up trigger", r"-AtStartup", "-AtLogOn", "start-up trigger"),
        ]
        for name, pattern, replacement, fault in cases:
            with self.subTest(name):
                changed, count = re.subn(pattern, replacement, script)
                self.assertEqual(count, 1, pattern)
                faults = check.task_script_faults(changed)
                self.assertTrue(any(fault in f for f in faults), faults)


class TaskScriptSafetyTest(unittest.TestCase):
    """The script's checks that keep the task from running blind, each
    missing from a faulty copy of the real script."""

    def test_each_missing_safeguard_is_a_fault(self):
        script = read("installer-tache.ps1")
        cases = [
            ("no range on the days", r"\[ValidateRange\(0, 366\)\] ", "", "-Jours"),
            ("a wait beyond the program's", r"ValidateRange\(0, 86400000\)",
             "ValidateRange(0, 2147483647)", "-AttenteMs"),
            ("network drives only", r"DriveType -ne 'Fixed'", "DriveType -eq 'Network'",
             "local fixed disk"),
            ("subst drives let through", r"@\(subst\) -match \"[^\"]*\"", "$false",
             "local fixed disk"),
            ("the folder keeps what it inherits", r"(icacls \"\$dossier\") /inheritance:r", r"\1",
             "lock its folder down"),
            ("everyone may change the folder", r"'\*S-1-5-32-545:\(OI\)\(CI\)RX'",
             "'*S-1-5-32-545:(OI)(CI)M'", "lock its folder down"),
            ("no journal folder for the account", r"icacls \"\$journal\" /grant \S+ /Q",
             "icacls \"$journal\" /Q", "journal folder"),
            ("the check under the administrator's account", r" -Credential \$compteTache", "",
             "task's account"),
            ("the red lines not listed", r"\$_ -match '\^ERROR' -and ", "", "red lines"),
            ("the database cut at its first blank", r"'--check \"\{0\}\"'", "'--check {0}'",
             "$Base unquoted in -ArgumentList"),
            ("a double-quoted argument without its quotes",
             r"\('--check \"\{0\}\"' -f \$Base\)", '"--check $Base"',
             "$Base unquoted in -ArgumentList"),
            ("the task's database unquoted", r"'\"\{0\}\" \{1\} \{2\}'", "'{0} {1} {2}'",
             "$Base unquoted in -Argument of"),
        ]
        for name, pattern, replacement, fault in cases:
            with self.subTest(name):
                changed, count = re.subn(pattern, replacement, script)
                self.assertEqual(count, 1, pattern)
                faults = check.task_script_faults(changed)
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_a_double_quoted_argument_with_its_quotes_passes(self):
        script = read("installer-tache.ps1")
        changed, count = re.subn(r"\('--check \"\{0\}\"' -f \$Base\)",
                                 lambda m: '"--check `"$Base`""', script)
        self.assertEqual(count, 1)
        self.assertEqual(check.task_script_faults(changed), [])


class LisezmoiTest(unittest.TestCase):
    def test_the_lisezmoi_of_the_package_passes(self):
        text = read("LISEZMOI.txt")
        self.assertEqual(check.lisezmoi_faults(text), [])
        self.assertEqual(check.lisezmoi_faults(text.replace("\n", "\r\n")), [])

    def test_a_path_left_unquoted_in_a_command_is_a_fault(self):
        text = read("LISEZMOI.txt")
        cases = [
            ("the check",
             '"C:\\Orbiloge\\orbiloge.exe" --check "\\\\SERVEUR\\Corvala\\corvala.mdb"',
             "C:\\Orbiloge\\orbiloge.exe --check \\\\SERVEUR\\Corvala\\corvala.mdb",
             "C:\\Orbiloge\\orbiloge.exe"),
            ("runas as it was",
             'runas /user:BILLETTERIE\\guichet "cmd /k \\"\\"C:\\Orbiloge\\orbiloge.exe\\" --check '
             '\\"\\\\SERVEUR\\Corvala\\corvala.mdb\\"\\""',
             'runas /user:BILLETTERIE\\guichet "cmd /k C:\\Orbiloge\\orbiloge.exe --check '
             '\\\\SERVEUR\\Corvala\\corvala.mdb"', "\\\\SERVEUR\\Corvala\\corvala.mdb"),
            # cmd /k drops the first and the last quote: the program's own
            # quotes need another pair around the whole.
            ("runas without the quotes cmd drops",
             'runas /user:BILLETTERIE\\guichet "cmd /k \\"\\"C:\\Orbiloge\\orbiloge.exe\\" --check '
             '\\"\\\\SERVEUR\\Corvala\\corvala.mdb\\"\\""',
             'runas /user:BILLETTERIE\\guichet "cmd /k \\"C:\\Orbiloge\\orbiloge.exe\\" --check '
             '\\"\\\\SERVEUR\\Corvala\\corvala.mdb\\""', "C:\\Orbiloge\\orbiloge.exe"),
            ("the script", '-File "C:\\Orbiloge\\installer-tache.ps1"',
             "-File C:\\Orbiloge\\installer-tache.ps1", "C:\\Orbiloge\\installer-tache.ps1"),
            ("icacls", 'icacls "C:\\Orbiloge\\orbiloge.ini"', "icacls C:\\Orbiloge\\orbiloge.ini",
             "C:\\Orbiloge\\orbiloge.ini"),
        ]
        for name, good, bad, path in cases:
            with self.subTest(name):
                self.assertEqual(text.count(good), 1, good)
                faults = check.lisezmoi_faults(text.replace(good, bad))
                self.assertTrue(any(("leaves %s unquoted" % path) in f for f in faults), faults)
                self.assertTrue(all("unquoted in: " in f for f in faults), faults)

    def test_each_section_of_the_task_is_required(self):
        text = read("LISEZMOI.txt")
        for marker, fault in check.LISEZMOI_MARKERS:
            with self.subTest(marker):
                self.assertIn(marker, text)
                self.assertIn("LISEZMOI.txt: " + fault,
                              check.lisezmoi_faults(text.replace(marker, "...")))


def mingw_tools():
    tools = ["x86_64-w64-mingw32-" + t for t in ("gcc", "windres", "strip")]
    return tools if all(shutil.which(t) for t in tools) else None


@unittest.skipUnless(mingw_tools(), "MinGW-w64 (gcc, windres, strip) is not installed")
class ExecutableTest(unittest.TestCase):
    """A program with the package's resource script and manifest."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.gcc, self.windres, self.strip = mingw_tools()

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def build(self, manifest=None, resources=True):
        """The program (unstripped, stripped), with the package's manifest
        or `manifest`, or without any resource."""
        source = self.path("main.c")
        with open(source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        objects = [source]
        if resources:
            with open(self.path("app.manifest"), "w", encoding="utf-8") as f:
                f.write(manifest if manifest is not None else read("orbiloge.manifest"))
            script = read("orbiloge.rc.in")
            for name, value in (("PROJECT_VERSION_MAJOR", "1"), ("PROJECT_VERSION_MINOR", "2"),
                                ("PROJECT_VERSION_PATCH", "3"), ("PROJECT_VERSION", "1.2.3"),
                                ("ORBILOGE_BITS", "64"),
                                ("ORBILOGE_MANIFEST", self.path("app.manifest"))):
                script = script.replace("@%s@" % name, value)
            with open(self.path("app.rc"), "w", encoding="utf-8") as f:
                f.write(script)
            subprocess.run([self.windres, "-O", "coff", self.path("app.rc"), self.path("app.o")],
                           check=True)
            objects.append(self.path("app.o"))
        subprocess.run([self.gcc, "-g"] + objects + ["-o", self.path("app.exe")], check=True)
        subprocess.run([self.strip, "-o", self.path("stripped.exe"), self.path("app.exe")],
                       check=True)
        with open(self.path("app.exe"), "rb") as f, open(self.path("stripped.exe"), "rb") as g:
            return f.read(), g.read()

    def test_the_package_resources_pass_once_stripped(self):
        unstripped, stripped = self.build()
        self.assertEqual(check.executable_faults(stripped, "64", "1.2.3"), [])
        faults = check.executable_faults(unstripped, "64", "1.2.3")
        self.assertIn("orbiloge.exe keeps debug section .debug_info", faults)
        self.assertTrue(all("debug section" in f for f in faults), faults)
        # Another version or another program's bits.
        faults = check.executable_faults(stripped, "32", "1.2.4")
        for part in ("file version is 1.2.3.0, not 1.2.4.0", "FileVersion is '1.2.3'",
                     "'Orbiloge 32 bits'"):
            self.assertTrue(any(part in f for f in faults), (part, faults))

    def test_without_resources_both_are_missing(self):
        _, stripped = self.build(resources=False)
        self.assertEqual(check.executable_faults(stripped, "64", "1.2.3"),
                         ["orbiloge.exe has 0 version resources, not 1",
                          "orbiloge.exe has 0 manifests, not 1"])

    def test_a_manifest_that_elevates_or_changes_the_code_page(self):
        manifest = read("orbiloge.manifest")
        cases = [
            ("administrator", manifest.replace('"asInvoker"', '"requireAdministrator"'),
             "execution level"),
            ("UTF-8", manifest.replace(
                "</assembly>",
                '<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>'
                '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">'
                'UTF-8</activeCodePage></windowsSettings></application></assembly>'),
             "active code page"),
            ("no Windows 10", manifest.replace(check.WINDOWS_10, "{00000000-0000-0000-0000-"
                                                                 "000000000000}"),
             "Windows 10"),
        ]
        for name, changed, fault in cases:
            with self.subTest(name):
                self.assertNotEqual(changed, manifest)
                _, stripped = self.build(manifest=changed)
                faults = check.executable_faults(stripped, "64", "1.2.3")
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])


if __name__ == "__main__":
    unittest.main()
