"""KTcoHelper exports its six plain functions, and nothing else."""
import subprocess
import sys

library = sys.argv[1]
listed = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
names = {line.split()[-1] for line in listed.splitlines() if line.strip()}
expected = {"GetLastHelperError", "InitControl", "Read", "Reset", "SetupMacVars", "Write"}
for name in sorted(names - expected):
    print(f"exported but not part of the interface: {name}")
for name in sorted(expected - names):
    print(f"missing: {name}")
sys.exit(0 if names == expected else 1)
