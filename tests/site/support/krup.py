"""Update manifests (KRUP) and file digests as the update site publishes
them, for the tests' publishers: hashlib and python3-cryptography only."""
import hashlib
import struct

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

PIECE = 4 * 1024 * 1024


def leb128(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def text(s):
    b = s.encode() if isinstance(s, str) else s
    return leb128(len(b)) + b


def file_digest(data):
    """BLAKE2b-256 of the BLAKE2b-256 digests of the 4 MiB pieces."""
    pieces = b"".join(hashlib.blake2b(data[i:i + PIECE], digest_size=32).digest()
                      for i in range(0, len(data), PIECE))
    return hashlib.blake2b(pieces, digest_size=32).digest()


def body(release, time, files, magic=b"KRUP", version=1, count=None):
    """files: (path, size, digest, pack) tuples."""
    out = magic + struct.pack("<I", version) + text(release) + struct.pack("<Q", time)
    out += leb128(len(files) if count is None else count)
    for path, size, digest, pack in files:
        out += text(path) + struct.pack("<Q", size) + digest + bytes([1 if pack else 0])
    return out


def key(seed_byte):
    return Ed25519PrivateKey.from_private_bytes(bytes([seed_byte]) * 32)


def public_hex(private):
    raw = private.public_key().public_bytes(serialization.Encoding.Raw,
                                            serialization.PublicFormat.Raw)
    return raw.hex()


def signed(private, data):
    return data + private.sign(data)
