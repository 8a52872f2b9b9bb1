#!/usr/bin/env python3
"""Writes the import stub of one of the system's shared libraries.

Every function the library exports gets an entry of the same name. Its first call runs the
caller's support-module hook, loads the library from the installation's library folder,
resolves the function and patches the entry's slot; from then on the entry is a single
indirect jump. Exported data is left out: data cannot be bound late, so a client that uses it
links the library normally.

usage: gen_delay_stubs.py <library.so> <library file name> <id> <out.S> <out.cpp>
"""
import re
import subprocess
import sys


def exported_functions(path):
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", path],
                         check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        # Weak definitions are inline functions and template instances: every client makes
        # its own, and two stubs that both carried one would clash.
        if kind not in ("T", "i"):
            continue
        if name in ("_init", "_fini") or "@" in name:
            continue
        names.append(name)
    return sorted(set(names))


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    lib, file_name, ident, out_s, out_cpp = sys.argv[1:]
    if not re.fullmatch(r"[A-Za-z0-9_]+", ident):
        sys.exit("bad stub id: " + ident)
    names = exported_functions(lib)
    resolve = "vld_delay_resolve_" + ident
    common = ".Lvld_delay_common_" + ident
    slots = "vld_delay_slots_" + ident

    s = []
    s.append("# Import stub of %s (generated; do not edit)." % file_name)
    s.append("\t.text")
    for i, n in enumerate(names):
        s += ["\t.p2align 4",
              "\t.globl %s" % n,
              "\t.hidden %s" % n,
              "\t.type %s, @function" % n,
              "%s:" % n,
              "\tjmpq *%s+%d(%%rip)" % (slots, 8 * i),
              ".Lbind_%d:" % i,
              "\tmovl $%d, %%r11d" % i,
              "\tjmp %s" % common,
              "\t.size %s, .-%s" % (n, n)]
    # First call of any entry: keep every argument register, ask the resolver for the
    # function's address, restore the arguments and go on into the function.
    s += ["\t.p2align 4",
          "%s:" % common,
          "\tpushq %rbp",
          "\tmovq %rsp, %rbp",
          "\tsubq $192, %rsp",
          "\tmovq %rdi, 0(%rsp)",
          "\tmovq %rsi, 8(%rsp)",
          "\tmovq %rdx, 16(%rsp)",
          "\tmovq %rcx, 24(%rsp)",
          "\tmovq %r8, 32(%rsp)",
          "\tmovq %r9, 40(%rsp)",
          "\tmovq %rax, 48(%rsp)",
          "\tmovq %r10, 56(%rsp)"]
    s += ["\tmovdqa %%xmm%d, %d(%%rsp)" % (k, 64 + 16 * k) for k in range(8)]
    s += ["\tmovl %r11d, %edi",
          "\tcall %s" % resolve,
          "\tmovq %rax, %r11"]
    s += ["\tmovdqa %d(%%rsp), %%xmm%d" % (64 + 16 * k, k) for k in range(8)]
    s += ["\tmovq 0(%rsp), %rdi",
          "\tmovq 8(%rsp), %rsi",
          "\tmovq 16(%rsp), %rdx",
          "\tmovq 24(%rsp), %rcx",
          "\tmovq 32(%rsp), %r8",
          "\tmovq 40(%rsp), %r9",
          "\tmovq 48(%rsp), %rax",
          "\tmovq 56(%rsp), %r10",
          "\tleave",
          "\tjmpq *%r11"]
    s += ["\t.data",
          "\t.p2align 3",
          "\t.globl %s" % slots,
          "\t.hidden %s" % slots,
          "%s:" % slots]
    s += ["\t.quad .Lbind_%d" % i for i in range(len(names))]
    if not names:
        s.append("\t.quad 0")
    s.append('\t.section .note.GNU-stack,"",@progbits')
    with open(out_s, "w") as f:
        f.write("\n".join(s) + "\n")

    c = ["// Import stub of %s (generated; do not edit)." % file_name,
         '#include "DelayImport.h"',
         "",
         'extern "C" void* %s[];' % slots,
         "",
         "namespace {",
         "const char* const kNames[] = {"]
    c += ['    "%s",' % n for n in names]
    if not names:
        c.append("    nullptr,")
    # The record is made before the client's own statics, so it is destroyed after them: a
    # destructor of the client that calls the library (for the first time, even) binds through
    # a record still alive, and the library is closed only after the last of them.
    c += ["};",
          '[[gnu::init_priority(101)]] vld::delayload::DelayImport g_import{"%s", kNames, %s, %d};'
          % (file_name, slots, len(names)),
          "}  // namespace",
          "",
          'extern "C" __attribute__((visibility("hidden"))) void* %s(unsigned index) {' % resolve,
          "    return vld::delayload::ResolveImport(g_import, index);",
          "}"]
    with open(out_cpp, "w") as f:
        f.write("\n".join(c) + "\n")


if __name__ == "__main__":
    main()
