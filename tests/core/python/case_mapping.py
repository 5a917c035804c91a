# Python's single-code-point lower() and casefold() of every code point that
# changes (a longer folding is taken from lower()).
import sys
for cp in range(0x110000):
    c = chr(cp)
    l = c.lower()
    f = c.casefold()
    if len(f) > 1: f = l
    if len(l) == 1 and l != c: sys.stdout.write('l %x %x\n' % (cp, ord(l)))
    if len(f) == 1 and f != c: sys.stdout.write('f %x %x\n' % (cp, ord(f)))
