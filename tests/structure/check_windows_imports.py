"""The Windows program is one file: it may import only DLLs that every
Windows 10 or later has. Reads the import table with mingw's objdump."""
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "crypt32.dll", "gdi32.dll", "iphlpapi.dll",
    "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
    "user32.dll", "version.dll", "winhttp.dll", "ws2_32.dll", "comdlg32.dll",
    "winspool.drv", "uuid.dll",
}


def imports(objdump, exe):
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    return sorted({m.lower() for m in re.findall(r"DLL Name: (\S+)", out)})


def main():
    objdump, exe = sys.argv[1], sys.argv[2]
    found = imports(objdump, exe)
    if not found:
        print(f"{exe}: no import table read")
        return 1
    foreign = [dll for dll in found if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-")]
    print(f"{exe} imports: {' '.join(found)}")
    if foreign:
        print(f"not part of Windows: {' '.join(foreign)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
