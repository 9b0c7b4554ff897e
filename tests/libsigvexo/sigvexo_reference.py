#!/usr/bin/env python3
"""A second, independent implementation of libsigvexo's signature, written in plain Python from
the algorithm's description (seeded MD4, xxHash64, the Reed-Solomon code over GF(2^8) with the
polynomial 0x11D, the parameter-blob decoding and record walk, and the signature chain). It shares
no code with the C library.

  sigvexo_reference.py sign BLOB_HEX MESSAGE     prints the signature of MESSAGE after BLOB_HEX
  sigvexo_reference.py check VECTORS [--library PATH] [--random N]
      checks every "blob_hex<TAB>message<TAB>signature" line of VECTORS against this
      implementation and, with --library, against the built shared library (loaded with ctypes);
      --random N also signs N generated blobs and messages with both and compares them.
  sigvexo_reference.py make SEED                 prints a generated vector line

The spread parameters (shift 2, 8 data blocks, 12 blocks in all) are those the verifying service
uses.
"""
import ctypes
import random
import struct
import sys

SPREAD_SHIFT = 2
SPREAD_K = 8
SPREAD_N = 12
DATA_MAX = 65536
RECORD_SIZE = 40
MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF

# ---- GF(2^8), polynomial x^8 + x^4 + x^3 + x^2 + 1 -------------------------------------------------

EXP = [0] * 510
LOG = [0] * 256
_x = 1
for _i in range(255):
    EXP[_i] = _x
    LOG[_x] = _i
    _x <<= 1
    if _x & 0x100:
        _x ^= 0x11D
for _i in range(255, 510):
    EXP[_i] = EXP[_i - 255]


def gf_mul(a, b):
    if a == 0 or b == 0:
        return 0
    return EXP[LOG[a] + LOG[b]]


def gf_inv(a):
    if a == 0:
        raise ZeroDivisionError("no inverse of 0")
    return EXP[(255 - LOG[a]) % 255]


def gf_invert(matrix):
    """Gauss-Jordan inversion of a square matrix over GF(2^8)."""
    n = len(matrix)
    work = [list(row) + [1 if i == j else 0 for j in range(n)] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = next(r for r in range(col, n) if work[r][col] != 0)
        work[col], work[pivot] = work[pivot], work[col]
        scale = gf_inv(work[col][col])
        work[col] = [gf_mul(v, scale) for v in work[col]]
        for r in range(n):
            if r != col and work[r][col] != 0:
                factor = work[r][col]
                work[r] = [v ^ gf_mul(factor, p) for v, p in zip(work[r], work[col])]
    return [row[n:] for row in work]


def encoding_matrix(k, n):
    """E = V * T^-1, V the Vandermonde matrix of the points 0, a^0, a^1, ..., T its top k rows."""
    v = [[1 if u == 0 else 0 for u in range(k)]]
    for r in range(1, n):
        v.append([EXP[((r - 1) * u) % 255] for u in range(k)])
    t_inv = gf_invert(v[:k])
    e = []
    for r in range(n):
        row = []
        for c in range(k):
            acc = 0
            for u in range(k):
                acc ^= gf_mul(v[r][u], t_inv[u][c])
            row.append(acc)
        e.append(row)
    return e


def combine(factors, blocks, length):
    out = bytearray(length)
    for f, block in zip(factors, blocks):
        if f == 0:
            continue
        for i in range(length):
            out[i] ^= gf_mul(f, block[i])
    return bytes(out)


# ---- seeded MD4 -----------------------------------------------------------------------------------

def _rotl(x, s):
    x &= MASK32
    return ((x << s) | (x >> (32 - s))) & MASK32


def md4_seeded(words, data):
    a0, b0, c0, d0 = words
    length = len(data)
    data = bytes(data) + b"\x80" + b"\x00" * ((55 - length) % 64) + struct.pack("<Q", (length * 8) & MASK64)
    for off in range(0, len(data), 64):
        x = struct.unpack("<16I", data[off:off + 64])
        a, b, c, d = a0, b0, c0, d0

        def f(x_, y, z): return (x_ & y) | (~x_ & z)
        def g(x_, y, z): return (x_ & y) | (x_ & z) | (y & z)
        def h(x_, y, z): return x_ ^ y ^ z

        for i in range(16):
            k = i
            s = (3, 7, 11, 19)[i % 4]
            t = _rotl(a + f(b, c, d) + x[k], s)
            a, b, c, d = d, t, b, c
        for i in range(16):
            k = (i % 4) * 4 + i // 4
            s = (3, 5, 9, 13)[i % 4]
            t = _rotl(a + g(b, c, d) + x[k] + 0x5A827999, s)
            a, b, c, d = d, t, b, c
        order = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k = order[i]
            s = (3, 9, 11, 15)[i % 4]
            t = _rotl(a + h(b, c, d) + x[k] + 0x6ED9EBA1, s)
            a, b, c, d = d, t, b, c
        a0, b0, c0, d0 = (a0 + a) & MASK32, (b0 + b) & MASK32, (c0 + c) & MASK32, (d0 + d) & MASK32
    return struct.pack("<4I", a0, b0, c0, d0)


MD4_STANDARD = (0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476)

# ---- xxHash64 -------------------------------------------------------------------------------------

P1, P2, P3, P4, P5 = (0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9,
                      0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5)


def _rotl64(x, r):
    return ((x << r) | (x >> (64 - r))) & MASK64


def _round(acc, lane):
    acc = (acc + lane * P2) & MASK64
    return (_rotl64(acc, 31) * P1) & MASK64


def _merge(acc, val):
    acc ^= _round(0, val)
    return (acc * P1 + P4) & MASK64


def xxh64(data, seed):
    n = len(data)
    p = 0
    if n >= 32:
        v = [(seed + P1 + P2) & MASK64, (seed + P2) & MASK64, seed & MASK64, (seed - P1) & MASK64]
        while p + 32 <= n:
            for i in range(4):
                v[i] = _round(v[i], struct.unpack_from("<Q", data, p + 8 * i)[0])
            p += 32
        h = (_rotl64(v[0], 1) + _rotl64(v[1], 7) + _rotl64(v[2], 12) + _rotl64(v[3], 18)) & MASK64
        for lane in v:
            h = _merge(h, lane)
    else:
        h = (seed + P5) & MASK64
    h = (h + n) & MASK64
    while p + 8 <= n:
        h ^= _round(0, struct.unpack_from("<Q", data, p)[0])
        h = (_rotl64(h, 27) * P1 + P4) & MASK64
        p += 8
    if p + 4 <= n:
        h ^= (struct.unpack_from("<I", data, p)[0] * P1) & MASK64
        h = (_rotl64(h, 23) * P2 + P3) & MASK64
        p += 4
    while p < n:
        h ^= (data[p] * P5) & MASK64
        h = (_rotl64(h, 11) * P1) & MASK64
        p += 1
    h ^= h >> 33
    h = (h * P2) & MASK64
    h ^= h >> 29
    h = (h * P3) & MASK64
    h ^= h >> 32
    return h


# ---- the library's state, installation and signature ------------------------------------------------

class Signer:
    def __init__(self):
        self.data_buf = bytearray(DATA_MAX)
        self.data_len = DATA_MAX
        self.record = None
        self.h_int = (0, 0, 0, 0)
        self.dhash = bytes(16)

    def install(self, blob):
        """sig_init for a well-formed blob with at least k shares; returns 0 or -1 (walk failed)."""
        k, count, block_len = struct.unpack_from("<3I", blob, 0)
        if not (1 <= k <= 31 and 1 <= count <= 31) or len(blob) != 12 + count * (block_len + 4):
            raise ValueError("malformed blob")
        shares = []
        for i in range(count):
            off = 12 + i * (block_len + 4)
            number = struct.unpack_from("<I", blob, off + block_len)[0]
            shares.append((number, blob[off:off + block_len]))
        numbers = [s[0] for s in shares]
        if len(set(numbers)) != len(numbers) or max(numbers) > 31 or count < k:
            raise ValueError("malformed blob")
        chosen = shares[:k]
        n = max(number for number, _ in chosen) + 1
        e = encoding_matrix(k, max(n, k))
        d_inv = gf_invert([e[number] for number, _ in chosen])
        blocks = [combine(d_inv[j], [b for _, b in chosen], block_len) for j in range(k)]
        data = b"".join(blocks)
        if len(data) > DATA_MAX:
            return -99
        self.data_buf[:len(data)] = data
        self.data_len = len(data)
        padded = data + bytes(8)  # the zero byte after the data, and what follows reads as zero
        record = bytearray(RECORD_SIZE)
        pos = 0
        result = 0
        for i in range(RECORD_SIZE):
            offset = struct.unpack_from("<I", padded, pos)[0]
            if offset > len(data):
                result = -1
                break
            record[i] = padded[offset]
            pos = offset + 1
        self.record = bytes(record)
        self.h_int = struct.unpack_from("<4I", self.record, 4)
        self.dhash = md4_seeded(self.h_int, data)
        return result

    def sign(self, message):
        if self.record is None or self.record[36:40] == bytes(4):
            return None  # the random form
        x = xxh64(message, self.h_int[1])
        first = md4_seeded(self.h_int, self.dhash + message + struct.pack("<Q", x) + self.record)
        a = self.data_len >> SPREAD_SHIFT
        block = -(-a // SPREAD_K)
        # The working copy is the most the spread can ever cover, whatever the installed length.
        most = -(-(DATA_MAX >> SPREAD_SHIFT) // SPREAD_K)
        work = bytearray(self.data_buf[:SPREAD_K * most])
        for j in range(SPREAD_K):
            work[j * block] = first[j]
            work[j * block + 1] = first[15 - j]
        if block == 0:
            output = b""
        else:
            blocks = [bytes(work[i * block:(i + 1) * block]) for i in range(SPREAD_K)]
            e = encoding_matrix(SPREAD_K, SPREAD_N)
            parity = [combine(e[j], blocks, block) for j in range(SPREAD_K, SPREAD_N)]
            output = b"".join(blocks + parity)
        second = md4_seeded(self.h_int, output)
        return (second + self.record[0:1] + self.record[36:40]).hex()


def reference_signature(blob, message):
    signer = Signer()
    if signer.install(blob) != 0:
        raise ValueError("the record walk failed")
    return signer.sign(message)


# ---- generated blobs --------------------------------------------------------------------------------

def make_blob(rng):
    """A blob whose decoded data holds a chain of record offsets, split into data and parity shares."""
    record = bytearray(rng.randrange(256) for _ in range(RECORD_SIZE))
    if record[36:40] == bytes(4):
        record[36] = 1
    layout = bytearray()
    layout += bytes(4)
    pos = 0
    for byte in record:
        gap = rng.randrange(4)
        offset = pos + 4 + gap
        while len(layout) < offset + 5:
            layout.append(rng.randrange(256))
        struct.pack_into("<I", layout, pos, offset)
        layout[offset] = byte
        pos = offset + 1
    layout += bytes(rng.randrange(256) for _ in range(rng.randrange(0, 600)))
    k = rng.randrange(1, 7)
    block_len = -(-len(layout) // k)
    data = bytes(layout) + bytes(k * block_len - len(layout))
    blocks = [data[i * block_len:(i + 1) * block_len] for i in range(k)]
    n = k + rng.randrange(0, 5)
    e = encoding_matrix(k, n)
    all_blocks = [combine(e[r], blocks, block_len) if r >= k else blocks[r] for r in range(n)]
    numbers = rng.sample(range(n), rng.randrange(k, n + 1))
    blob = struct.pack("<3I", k, len(numbers), block_len)
    for number in numbers:
        blob += all_blocks[number] + struct.pack("<I", number)
    return blob


def make_message(rng):
    size = rng.choice([0, 1, 5, 31, 32, 33, 64, 100, rng.randrange(0, 300)])
    return bytes(rng.randrange(32, 127) for _ in range(size))


# ---- the shared library ------------------------------------------------------------------------------

class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.sig_init.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
        self.lib.sig_init.restype = ctypes.c_int32
        self.lib.sig_calc.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_char_p]
        self.lib.sig_calc.restype = ctypes.c_int32

    def sign(self, blob, message):
        if self.lib.sig_init(blob, len(blob)) != 0:
            return None
        out = ctypes.create_string_buffer(2048)
        if self.lib.sig_calc(message, len(message), out) != 42:
            return None
        return out.value.decode()


def self_check():
    assert md4_seeded(MD4_STANDARD, b"").hex() == "31d6cfe0d16ae931b73c59d7e0c089c0"
    assert md4_seeded(MD4_STANDARD, b"abc").hex() == "a448017aaf21d8525fc10ae87aa6729d"
    assert xxh64(b"", 0) == 0xEF46DB3751D8E999
    assert xxh64(b"abc", 0) == 0x44BC2CF5AD770999
    assert EXP[8] == 0x1D and gf_mul(2, 0x80) == 0x1D


def check(vectors_path, library_path, random_count):
    self_check()
    library = Library(library_path) if library_path else None
    failures = 0
    checked = 0
    with open(vectors_path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            blob_hex, message, expected = line.split("\t")
            blob = bytes.fromhex(blob_hex)
            ours = reference_signature(blob, message.encode())
            theirs = library.sign(blob, message.encode()) if library else expected
            checked += 1
            if ours != expected or theirs != expected:
                failures += 1
                print(f"line {number}: expected {expected}, reference {ours}, library {theirs}")
    rng = random.Random(20240611)
    for i in range(random_count if library else 0):
        blob = make_blob(rng)
        message = make_message(rng)
        ours = reference_signature(blob, message)
        theirs = library.sign(blob, message)
        checked += 1
        if ours != theirs:
            failures += 1
            print(f"generated case {i}: blob {blob.hex()} message {message!r}: reference {ours}, library {theirs}")
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "sign":
        print(reference_signature(bytes.fromhex(argv[2]), argv[3].encode()))
        return 0
    if len(argv) >= 3 and argv[1] == "make":
        rng = random.Random(int(argv[2]))
        blob = make_blob(rng)
        message = "".join(chr(rng.randrange(32, 127)) for _ in range(rng.randrange(0, 80)))
        print(f"{blob.hex()}\t{message}\t{reference_signature(blob, message.encode())}")
        return 0
    if len(argv) >= 3 and argv[1] == "check":
        library = None
        count = 0
        rest = argv[3:]
        while rest:
            if rest[0] == "--library" and len(rest) > 1:
                library, rest = rest[1], rest[2:]
            elif rest[0] == "--random" and len(rest) > 1:
                count, rest = int(rest[1]), rest[2:]
            else:
                print(__doc__)
                return 2
        return check(argv[2], library, count)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
