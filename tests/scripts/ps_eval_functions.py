#!/usr/bin/python3
"""Runs functions that the PostScript device wrote as procedures in the
test-side evaluator and compares their outputs with the engine's.

The input file holds, per function, a line "FUNC m n length", the written
text (length bytes and a line feed), then 50 lines of m inputs followed by
the n outputs of the engine's evaluation. Exit status 1 when an output
differs by more than 1e-4.
"""
import sys

import ps_eval


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0
    failures = 0
    index = 0
    while pos < len(data):
        end = data.index(b"\n", pos)
        head = data[pos:end].split()
        m, n, length = int(head[1]), int(head[2]), int(head[3])
        text = data[end + 1:end + 1 + length]
        pos = end + 2 + length
        interp = ps_eval.Interp(text)
        interp.level = 2
        interp.run()
        proc = interp.pop()
        for _ in range(50):
            end = data.index(b"\n", pos)
            values = [float(v) for v in data[pos:end].split()]
            pos = end + 1
            for v in values[:m]:
                interp.push(v)
            interp.call(proc)
            got = interp.pop(n) if n > 1 else [interp.pop()]
            if interp.ostack:
                print("function %d leaves %d operands" % (index, len(interp.ostack)))
                failures += 1
                interp.ostack.clear()
            for g, want in zip(got, values[m:]):
                if abs(g - want) > 1e-4:
                    print("function %d at %s: %g, engine %g" % (index, values[:m], g, want))
                    failures += 1
                    break
        index += 1
    print("%d function(s), %d failure(s)" % (index, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
