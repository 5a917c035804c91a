# Every two-byte text, and lead bytes before edge values, as hex bytes and
# the code points Python's strict decoder gives (invalid bytes escaped).
import itertools, sys
edge = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF]
def emit(b):
    sys.stdout.write(b.hex() + ' ' + ' '.join('%x' % ord(c) for c in b.decode('utf-8', 'surrogateescape')) + '\n')
for a in range(256):
    for b in range(256): emit(bytes([a, b]))
for lead in range(0xE0, 0x100):
    for t in itertools.product(edge, repeat=2): emit(bytes([lead, *t]))
for lead in range(0xF0, 0x100):
    for t in itertools.product(edge, repeat=3): emit(bytes([lead, *t]))
