#!/usr/bin/env python3
"""Builds the Windows installer from ethconf.wxs with wixl (msitools).

wixl 0.101, Debian 12's, crashes on any text outside ASCII in the installer's tables, whatever
code page the source names. The Polish texts therefore go in as ASCII stand-ins; msibuild then
sets the database's code page (1250, as on a Polish Windows) and writes them in, converting
from UTF-8.

Usage: build_msi.py WXS OUTPUT.msi NAME=VALUE...   (the wixl variables: Version, WindowExe, ...)
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

CODEPAGE = "1250"

# The command-line tool's folder at the end of the system PATH, so that "ethconf-cli" works in
# any console, as the tool's own hints assume. wixl knows no Environment element: the table and
# its two standard actions are written in here. "=-*": set at install, removed at uninstall, for
# the whole system; "[~];" appends to the value there is.
ENVIRONMENT_IDT = (
    "Environment\tName\tValue\tComponent_\r\n"
    "s72\tl255\tL255\ts72\r\n"
    "Environment\tEnvironment\r\n"
    "CommandLineToolPath\t=-*PATH\t[~];[INSTALLDIR]\tCommandLineTool\r\n")
ENVIRONMENT_ACTIONS = (("RemoveEnvironmentStrings", 3300), ("WriteEnvironmentStrings", 5200))


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, **kwargs)
    if result.returncode != 0:
        command = " ".join(args[:2])
        sys.exit(f"build_msi: {command} failed (status {result.returncode}):\n"
                 f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def stand_in_texts(wxs):
    """Replaces every attribute value outside ASCII by a stand-in; the texts by stand-in.

    The package's summary (the attributes of Package) is written by another part of wixl, which
    takes UTF-8, and stays as it is."""
    texts = {}

    def replace(match):
        name, value = match.group(1), match.group(2)
        if value.isascii() or in_package(match):
            return match.group(0)
        stand_in = f"ETHCONFTEXT{len(texts)}"
        texts[stand_in] = value
        return f'{name}="{stand_in}"'

    def in_package(match):
        start = wxs.rfind("<", 0, match.start())
        return wxs.startswith("<Package", start)

    return re.sub(r'(\w+)="([^"]*)"', replace, wxs), texts


def table_rows(msi, table):
    lines = run(["msiinfo", "export", msi, table]).decode("ascii", errors="replace").split("\r\n")
    if len(lines) < 3:
        lines = "\n".join(lines).split("\n")
    columns = lines[0].split("\t")
    return columns, [line.split("\t") for line in lines[3:] if line]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    wxs_path, output = sys.argv[1], os.path.abspath(sys.argv[2])
    defines = sys.argv[3:]
    with open(wxs_path, encoding="utf-8") as f:
        wxs, texts = stand_in_texts(f.read())

    with tempfile.TemporaryDirectory() as work:
        ascii_wxs = os.path.join(work, "ethconf.wxs")
        with open(ascii_wxs, "w", encoding="utf-8") as f:
            f.write(wxs)
        # wixl looks up the files it packs relative to its working folder, and refuses absolute
        # paths: the variables name files relative to the folder this script is run in.
        msi = os.path.join(work, "ethconf.msi")
        run(["wixl", "-a", "x64", *(a for d in defines for a in ("-D", d)), "-o", msi, ascii_wxs])

        idt = os.path.join(work, "_ForceCodepage.idt")
        with open(idt, "w", newline="") as f:
            f.write(f"\r\n\r\n{CODEPAGE}\t_ForceCodepage\r\n")
        run(["msibuild", msi, "-i", idt])

        found = set()
        tables = run(["msiinfo", "tables", msi]).decode("ascii").split()
        for table in tables:
            if table.startswith("_"):
                continue
            columns, rows = table_rows(msi, table)
            for row in rows:
                for column, value in zip(columns, row):
                    if value in texts:
                        text = texts[value].replace("'", "''")
                        query = (f"UPDATE `{table}` SET `{column}` = '{text}' "
                                 f"WHERE `{column}` = '{value}'")
                        run(["msibuild", msi, "-q", query])
                        found.add(value)
        environment = os.path.join(work, "Environment.idt")
        with open(environment, "w", newline="") as f:
            f.write(ENVIRONMENT_IDT)
        run(["msibuild", msi, "-i", environment])
        for action, sequence in ENVIRONMENT_ACTIONS:
            run(["msibuild", msi, "-q",
                 "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
                 f"VALUES ('{action}', {sequence})"])

        # wixl's MajorUpgrade knows no AllowSameVersionUpgrades: without it a rebuild of the same
        # version (a new product code) would install beside the old one. The upgrade row is made
        # to include its maximum, the version itself (msidbUpgradeAttributesVersionMaxInclusive).
        # Attributes is part of the table's key, so the row is written anew.
        columns, rows = table_rows(msi, "Upgrade")
        for row in rows:
            fields = dict(zip(columns, row))
            if fields["ActionProperty"] != "WIX_UPGRADE_DETECTED":
                continue
            attributes = int(fields["Attributes"]) | 0x200
            run(["msibuild", msi, "-q",
                 "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"])
            run(["msibuild", msi, "-q",
                 "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, "
                 f"`ActionProperty`) VALUES ('{fields['UpgradeCode']}', "
                 f"'{fields['VersionMax']}', {attributes}, 'WIX_UPGRADE_DETECTED')"])
        missing = set(texts) - found
        if missing:
            sys.exit("build_msi: texts not found in any table: " +
                     ", ".join(texts[m] for m in sorted(missing)))
        shutil.move(msi, output)


if __name__ == "__main__":
    main()
