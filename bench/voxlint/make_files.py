#!/usr/bin/env python3
"""Writes the benchmark's voice files into a directory.

big.voc     about 1 GiB: one voice block and continuation blocks of 16 MiB each
small.voc   one million small blocks cycling through the types 1 to 7
small125.voc one million small blocks of the types 1, 2 and 5
Each file also gets a copy, *.peer.voc, whose first 19 bytes are taken from --peer-id.
"""
import argparse
import os
import struct

VERSION = 0x010A
HEADER = b"Resonant Voice File\x1a" + struct.pack("<HHH", 26, VERSION, (0x1233 - VERSION) & 0xFFFF)
MAX_LENGTH = 0xFFFFFF


def block(block_type, body, length=None):
    n = len(body) if length is None else length
    return bytes([block_type]) + n.to_bytes(3, "little") + body


def write_big(path, peer_id):
    chunk = bytes((i * 37) & 0xFF for i in range(1 << 20))
    samples = (chunk * 16)[:MAX_LENGTH]
    with open(path, "wb") as out, open(peer_path(path), "wb") as peer:
        for f, head in ((out, HEADER), (peer, peer_id + HEADER[19:])):
            f.write(head)
            f.write(block(1, b"\xa5\x00" + samples[:MAX_LENGTH - 2]))
            for _ in range(63):
                f.write(block(2, samples))
            f.write(b"\x00")


SMALL_BLOCKS = {
    1: block(1, b"\xd2\x00" + bytes([0x80, 0x90, 0x70, 0x80])),
    2: block(2, bytes([0x81, 0x7f, 0x80])),
    3: block(3, struct.pack("<HB", 5000, 0x38)),
    4: block(4, struct.pack("<H", 0x1234)),
    5: block(5, b"note\x00"),
    6: block(6, struct.pack("<H", 3)),
    7: block(7, b""),
}


def write_small(path, types, peer_id, count=1_000_000):
    cycle = [SMALL_BLOCKS[t] for t in types]
    body = bytearray()
    for i in range(count):
        body += cycle[i % len(cycle)]
    # A repeat start at the very end would leave a loop open: end on a closed one.
    if types[-1] == 7 and count % len(cycle) == len(cycle) - 1:
        body += SMALL_BLOCKS[7]
    body += b"\x00"
    with open(path, "wb") as f:
        f.write(HEADER + body)
    with open(peer_path(path), "wb") as f:
        f.write(peer_id + HEADER[19:] + body)


def peer_path(path):
    return path[: -len(".voc")] + ".peer.voc"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--peer-id", required=True, help="a voice file whose first 19 bytes the peers expect")
    args = parser.parse_args()
    with open(args.peer_id, "rb") as f:
        peer_id = f.read(19)
    assert len(peer_id) == 19
    d = args.directory
    write_big(os.path.join(d, "big.voc"), peer_id)
    write_small(os.path.join(d, "small.voc"), [1, 2, 3, 4, 5, 6, 7], peer_id)
    write_small(os.path.join(d, "small125.voc"), [1, 2, 5], peer_id)


if __name__ == "__main__":
    main()
