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
