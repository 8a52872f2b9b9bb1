"""VLDHunts exports its classes and getInstance under their own names, and nothing else."""
import subprocess
import sys

library = sys.argv[1]
listed = subprocess.run(["nm", "-D", "-C", "--defined-only", library],
                        check=True, capture_output=True, text=True).stdout
names = {line.split(" ", 2)[2] for line in listed.splitlines() if line.count(" ") >= 2}

owners = ("PreyMark::", "Hunt::", "SearchParams::")
stray = sorted(n for n in names if not n.startswith(owners) and n != "getInstance(unsigned long)")
expected = [
    "PreyMark::PreyMark(int, int, char const*, bool)", "PreyMark::found(SpotMark*) const",
    "PreyMark::getName() const", "Hunt::Hunt(PreyMark*, int)", "Hunt::Hunt(Hunt const*)",
    "Hunt::clone() const", "Hunt::deleteChain()", "Hunt::getAddress() const",
    "Hunt::getReferencePoint(unsigned int, PlanePos&) const",
    "SearchParams::SearchParams(PlanePos&, int, int, double, double, bool)",
    "SearchParams::SearchParams(SearchParams const*)", "SearchParams::copyReturns(float*) const",
    "SearchParams::convertUserPoint(float&, float&, PlanePos&) const",
    "getInstance(unsigned long)",
]
missing = [n for n in expected if n not in names]
hidden_helpers = [n for n in names if any(h in n for h in ("copyFrom", "releaseOwned", "dropReference",
                                                          "SearchParams::release"))]
for label, found in (("exported but not part of the interface", stray),
                     ("missing", missing), ("private helper exported", hidden_helpers)):
    for name in found:
        print(f"{label}: {name}")
sys.exit(1 if stray or missing or hidden_helpers else 0)
