#!/usr/bin/env python3
"""Checks the launcher's static imports (from `x86_64-w64-mingw32-objdump -p EXE` on standard input).

A DLL or function the system lacks is a loader dialog before the program's first line runs, not a message and
status 101. So the launcher may import only Windows' own DLLs and WebView2Loader.dll, and no function newer than
the oldest Windows it supports, Windows 10 version 1607 (build 14393; Windows Server 2016): the functions below
came later, so a call of one of them must be looked up at run time (GetProcAddress), never imported.

    check_imports.py < objdump-output     exit 0 when the imports are fine, else 1 with the reasons
"""
from __future__ import annotations

import re
import sys

SYSTEM_DLLS = re.compile(
    r"(webview2loader|kernel32|user32|gdi32|ole32|oleaut32|shell32|shlwapi|advapi32|msvcrt|comctl32|version|ws2_32"
    r"|winhttp|crypt32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll")

# Functions of those DLLs that are newer than Windows 10 version 1607, with the version that brought them.
NEWER = {
    "SetProcessDpiAwarenessContext": "Windows 10 1703",
    "SetDialogDpiChangeBehavior": "Windows 10 1703",
    "GetDialogDpiChangeBehavior": "Windows 10 1703",
    "SetDialogControlDpiChangeBehavior": "Windows 10 1703",
    "GetDialogControlDpiChangeBehavior": "Windows 10 1703",
    "SetThreadDpiHostingBehavior": "Windows 10 1803",
    "GetThreadDpiHostingBehavior": "Windows 10 1803",
    "GetWindowDpiHostingBehavior": "Windows 10 1803",
    "GetSystemDpiForProcess": "Windows 10 1803",
    "GetDpiFromDpiAwarenessContext": "Windows 10 1803",
    "GetDpiAwarenessContextForProcess": "Windows 10 1803",
    "VirtualAlloc2": "Windows 10 1803",
    "MapViewOfFile3": "Windows 10 1803",
    "CreatePseudoConsole": "Windows 10 1809",
    "ResizePseudoConsole": "Windows 10 1809",
    "ClosePseudoConsole": "Windows 10 1809",
    "WinHttpQueryHeadersEx": "Windows 10 2004",
    "WinHttpReadDataEx": "Windows 10 2004",
    "GetTempPath2W": "Windows 11",
    "GetTempPath2A": "Windows 11",
    "GetMachineTypeAttributes": "Windows 11",
}


def imports(objdump: str) -> dict[str, list[str]]:
    """DLL name (lower case) -> the functions imported from it by name."""
    table: dict[str, list[str]] = {}
    current = None
    for line in objdump.splitlines():
        name = re.match(r"\s*DLL Name: (\S+)", line)
        if name:
            current = table.setdefault(name.group(1).lower(), [])
            continue
        if not line.strip():  # a blank line ends one DLL's list
            current = None
            continue
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\w+)\s*$", line)
        if current is not None and entry:
            current.append(entry.group(1))
    return table


def main() -> int:
    table = imports(sys.stdin.read())
    problems = [f"imports {dll}, which is not a Windows DLL nor the WebView2 loader"
                for dll in table if not SYSTEM_DLLS.fullmatch(dll)]
    if "webview2loader.dll" not in table:
        problems.append("does not import WebView2Loader.dll")
    for dll, functions in sorted(table.items()):
        problems += [f"imports {function} from {dll} ({NEWER[function]}; the oldest supported is Windows 10 1607)"
                     for function in functions if function in NEWER]
    if not any(table.values()):
        problems.append("no imported function found: the objdump output was not understood")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
