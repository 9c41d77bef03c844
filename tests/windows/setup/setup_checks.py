"""Checks of the Windows setup program's results in a wine prefix, for scripts/test-stages/62-windows-setup.sh.

    setup_checks.py entry IDENTITY_HPP INSTALL_DIR   < output of `reg query` of the uninstall entry
    setup_checks.py folder INSTALL_DIR DIST_DIR [NAME...]   the folder holds exactly the program files, as
                                                     built (and the other entries named)
    setup_checks.py shortcut LNK_FILE                a shell link whose target is the installed launcher
    setup_checks.py log LOG_FILE LINE                the setup's log (UTF-16) holds LINE
    setup_checks.py quiet-uninstall                  < output of `reg query`: the QuietUninstallString, one
                                                     argument a line (split as the Windows runtime does)

Each prints what it found when the check fails and exits with 1.
"""
import pathlib
import re
import sys

PROGRAM_FILES = ["WebView2Loader.dll", "uninstall.exe", "varnholt-launcher.exe"]


def fail(message):
    print(message)
    sys.exit(1)


def reg_values(text):
    values = {}
    for line in text.splitlines():
        match = re.match(r"^\s{4}(\S+)\s{4}(REG_\w+)\s{4}(.*)$", line)
        if match:
            values[match.group(1)] = match.group(3).rstrip()
    return values


def identity(path):
    text = pathlib.Path(path).read_text(encoding="utf-8")
    found = dict(re.findall(r'inline constexpr std::string_view (k\w+) = "([^"]*)";', text))
    return found["kProductName"], found["kVersion"], found["kCompanyName"]


def windows_path(unix_path):
    """C:\\... for a path under a prefix's drive_c."""
    parts = pathlib.PurePosixPath(unix_path).parts
    return "C:\\" + "\\".join(parts[parts.index("drive_c") + 1:])


def check_entry(identity_hpp, install_dir):
    values = reg_values(sys.stdin.read())
    product, version, publisher = identity(identity_hpp)
    folder = windows_path(install_dir)
    uninstaller = f'"{folder}\\uninstall.exe"'
    expected = {
        "DisplayName": product,
        "DisplayVersion": version,
        "Publisher": publisher,
        "DisplayIcon": f"{folder}\\varnholt-launcher.exe,0",
        "InstallLocation": folder,
        "UninstallString": uninstaller,
        "QuietUninstallString": f"{uninstaller} /S",
        "NoModify": "0x1",
        "NoRepair": "0x1",
    }
    wrong = {name: values.get(name) for name, value in expected.items() if values.get(name) != value}
    # The size in KiB of what was installed (rounding either way, a little slack for the file system's view).
    total = sum((pathlib.Path(install_dir) / name).stat().st_size for name in PROGRAM_FILES)
    size = int(values.get("EstimatedSize", "0"), 0)
    if not total // 1024 <= size <= total // 1024 + 4:
        wrong["EstimatedSize"] = f"{size} KiB for {total} bytes"
    if wrong:
        fail(f"entry values differ: {wrong}; expected {expected}")


def check_folder(install_dir, dist_dir, *others):
    folder = pathlib.Path(install_dir)
    names = sorted(entry.name for entry in folder.iterdir()) if folder.is_dir() else None
    if names != sorted(PROGRAM_FILES + list(others)):
        fail(f"{install_dir} holds {names}")
    for name in ("varnholt-launcher.exe", "WebView2Loader.dll"):
        if (folder / name).read_bytes() != (pathlib.Path(dist_dir) / name).read_bytes():
            fail(f"{name} is not the built one")


def check_shortcut(lnk_file):
    data = pathlib.Path(lnk_file).read_bytes() if pathlib.Path(lnk_file).is_file() else b""
    # Shell link header: size 0x4C and the link CLSID {00021401-0000-0000-C000-000000000046}.
    if data[:20] != bytes.fromhex("4c0000000114020000000000c000000000000046"):
        fail(f"{lnk_file} is not a shell link")
    name = "varnholt-launcher.exe"
    if name.encode("ascii") not in data and name.encode("utf-16-le") not in data:
        fail(f"{lnk_file} does not point to {name}")


def check_log(log_file, line):
    data = pathlib.Path(log_file).read_bytes() if pathlib.Path(log_file).is_file() else b""
    lines = data.decode("utf-16-le").lstrip("\ufeff").splitlines()
    if line not in lines:
        fail(f"the setup's log has no line {line!r}: {lines}")


def quiet_uninstall():
    command = reg_values(sys.stdin.read()).get("QuietUninstallString", "")
    # The program in quotes, then switches without spaces: enough for the command this setup writes.
    match = re.fullmatch(r'"([^"]+)"((?: /\S+)*)', command)
    if not match:
        fail(f"unexpected QuietUninstallString {command!r}")
    print(match.group(1))
    for switch in match.group(2).split():
        print(switch)


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    {"entry": check_entry, "folder": check_folder, "shortcut": check_shortcut, "log": check_log,
     "quiet-uninstall": quiet_uninstall}[command](*arguments)
