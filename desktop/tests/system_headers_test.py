#!/usr/bin/python3
"""scripts/system-headers over a small tree (fixtures/system-headers/): it names
each system header that a unit outside platform/ includes, by whatever spelling
or path, in the Linux and the Windows configuration, and nothing else."""
import json
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "..", "..", "scripts", "system-headers")
root = os.path.join(here, "fixtures", "system-headers")
src = os.path.join(root, "desktop", "src")

linux = ["clang++-16", "-std=c++2b", "-I" + src, "-isystem", "/usr/include/glib-2.0",
         "-isystem", "/usr/lib/x86_64-linux-gnu/glib-2.0/include"]
windows = ["clang++-16", "--target=x86_64-w64-mingw32", "-std=c++2b", "-I" + src]
units = {
    "linux": ["common/quoted.cpp", "common/macro.cpp", "common/digraph.cpp", "common/already_included.cpp",
              "common/glib.cpp", "common/windows_only.cpp", "common/allowed.cpp", "service/through_platform.cpp",
              "platform/posix/process.cpp", "shell/gtk/window.cpp"],
    "windows": ["common/windows_only.cpp"],
}
compilers = {"linux": linux, "windows": windows}
refused = {
    ("common/quoted.cpp", "/unistd.h"),
    ("common/macro.cpp", "/unistd.h"),
    ("common/digraph.cpp", "/unistd.h"),
    ("common/already_included.cpp", "/sched.h"),
    ("common/glib.cpp", "/glib/gstdio.h"),
    ("common/windows_only.cpp", "/windows.h"),
    ("common/windows_only.cpp", "/processthreadsapi.h"),
    ("service/through_platform.cpp", "/sys/types.h"),
}

with tempfile.TemporaryDirectory() as tmp:
    databases = []
    for system, files in units.items():
        entries = [{"directory": tmp, "file": os.path.join(src, f),
                    "arguments": compilers[system] + ["-c", os.path.join(src, f), "-o", "unit.o"]} for f in files]
        databases.append(os.path.join(tmp, system + ".json"))
        with open(databases[-1], "w", encoding="utf-8") as out:
            json.dump(entries, out)
    run = subprocess.run([checker, "--root", root] + databases, capture_output=True, text=True)

reported = set()
for line in run.stderr.splitlines():
    unit, sep, header = line.partition(": /")
    if sep:
        reported.add((unit.removeprefix("desktop/src/"), "/" + header))
named = {(unit, suffix) for unit, suffix in refused for r_unit, header in reported
         if r_unit == unit and header.endswith(suffix)}
unexpected = {(unit, header) for unit, header in reported
              if not any(unit == r_unit and header.endswith(suffix) for r_unit, suffix in refused)}
ok = run.returncode == 1 and named == refused and not unexpected
if not ok:
    print(run.stderr, end="")
    print(f"exit status {run.returncode} (want 1)")
    for item in sorted(refused - named):
        print("not named:", *item)
    for item in sorted(unexpected):
        print("named but allowed:", *item)
sys.exit(0 if ok else 1)
