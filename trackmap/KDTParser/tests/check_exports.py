"""KDTParser exports its factory and nothing else."""
import subprocess
import sys

library = sys.argv[1]
listed = subprocess.run(["nm", "-D", "--defined-only", library],
                        check=True, capture_output=True, text=True).stdout
names = {line.split(" ", 2)[2] for line in listed.splitlines() if line.count(" ") >= 2}
stray = sorted(names - {"CreateKDTParser"})
for name in stray:
    print(f"exported but not part of the interface: {name}")
if "CreateKDTParser" not in names:
    print("missing: CreateKDTParser")
sys.exit(1 if stray or "CreateKDTParser" not in names else 0)
