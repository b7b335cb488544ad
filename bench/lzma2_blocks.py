#!/usr/bin/env python3
"""The parts of a 7z archive that a decoder could decode side by side, for
bench_merge.sh: its folders and, in an LZMA2 folder, the blocks that begin
with a reset of the dictionary.

  lzma2_blocks.py ARCHIVE

Reads the archive's header (an encoded header is unpacked with Python's
lzma) for its folders, their coders and pack streams, then walks the chunk
headers of each LZMA2 stream without decoding it. Prints one line for the
archive and one per folder, e.g.

  folders 1, method LZMA2:25 (7zz -slt)
  folder 1: LZMA2, dictionary 32 MiB, 3 blocks of 128.0, 128.0, 104.3 MiB

Exits with 1 unless the archive is one folder of LZMA2 alone, in several
blocks, whose dictionary is the one 7zz's listing gives, and whose chunks
add up to the folder's size and end where its pack stream ends.
"""
import lzma
import mmap
import re
import subprocess
import sys

SIGNATURE = b"7z\xbc\xaf\x27\x1c"
LZMA2 = b"\x21"
LZMA = b"\x03\x01\x01"
MIB = 1 << 20

# Property ids of the header.
END, HEADER, MAIN_STREAMS, PACK_INFO, UNPACK_INFO, SIZE, CRC, FOLDER, UNPACK_SIZE, ENCODED_HEADER = (
    0x00, 0x01, 0x04, 0x06, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x17)


class Reader:
    """The 7z header's encoding of bytes, numbers and bit vectors."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def byte(self):
        self.pos += 1
        return self.data[self.pos - 1]

    def bytes(self, count):
        self.pos += count
        return self.data[self.pos - count:self.pos]

    def number(self):
        """A number whose first byte's leading one bits count the bytes after it."""
        first, value = self.byte(), 0
        for index in range(8):
            if not first & (0x80 >> index):
                return value | (first & ((0x80 >> index) - 1)) << (8 * index)
            value |= self.byte() << (8 * index)
        return value

    def expect(self, property_id):
        found = self.byte()
        if found != property_id:
            raise ValueError(f"property {found:#x} where {property_id:#x} belongs")

    def skip_digests(self, count):
        defined = count if self.byte() else sum(bin(b).count("1") for b in self.bytes((count + 7) // 8))
        self.bytes(4 * defined)


def read_pack_info(reader):
    """(position after the signature header, sizes) of the pack streams."""
    position, count = reader.number(), reader.number()
    sizes = []
    while (property_id := reader.byte()) != END:
        if property_id == SIZE:
            sizes = [reader.number() for _ in range(count)]
        elif property_id == CRC:
            reader.skip_digests(count)
    return position, sizes


def read_folder(reader):
    """A folder as {"coders": [(id, properties)], "outputs": n, "packed": n}."""
    coders, inputs, outputs = [], 0, 0
    for _ in range(reader.number()):
        flags = reader.byte()
        method = reader.bytes(flags & 0x0F)
        coder_inputs, coder_outputs = (reader.number(), reader.number()) if flags & 0x10 else (1, 1)
        properties = reader.bytes(reader.number()) if flags & 0x20 else b""
        coders.append((method, properties))
        inputs, outputs = inputs + coder_inputs, outputs + coder_outputs
    for _ in range(outputs - 1):  # the bind pairs
        reader.number(), reader.number()
    packed = inputs - (outputs - 1)
    if packed > 1:
        for _ in range(packed):
            reader.number()
    return {"coders": coders, "outputs": outputs, "packed": packed}


def read_unpack_info(reader):
    """The folders, each with "sizes": its coders' output sizes."""
    reader.expect(FOLDER)
    count = reader.number()
    if reader.byte():
        raise ValueError("folders kept outside the header")
    folders = [read_folder(reader) for _ in range(count)]
    reader.expect(UNPACK_SIZE)
    for folder in folders:
        folder["sizes"] = [reader.number() for _ in range(folder["outputs"])]
    while (property_id := reader.byte()) != END:
        if property_id == CRC:
            reader.skip_digests(count)
    return folders


def read_streams(reader):
    """The folders of a streams record, each with "offset": where its first
    pack stream begins in the file, and "packed_size"."""
    position, sizes, folders = 0, [], []
    while (property_id := reader.byte()) not in (END, 0x08):  # 0x08: the members' sizes, not needed
        if property_id == PACK_INFO:
            position, sizes = read_pack_info(reader)
        elif property_id == UNPACK_INFO:
            folders = read_unpack_info(reader)
    offset, stream = 32 + position, 0
    for folder in folders:
        folder["offset"], folder["packed_size"] = offset, sum(sizes[stream:stream + folder["packed"]])
        offset, stream = offset + folder["packed_size"], stream + folder["packed"]
    return folders


def unpack_header(data, folder):
    """The bytes of an encoded header's one folder (LZMA or LZMA2 alone)."""
    (method, properties), = folder["coders"]
    packed = data[folder["offset"]:folder["offset"] + folder["packed_size"]]
    if method == LZMA:
        lc_lp_pb, dictionary = properties[0], int.from_bytes(properties[1:5], "little")
        options = {"id": lzma.FILTER_LZMA1, "dict_size": dictionary, "lc": lc_lp_pb % 9,
                   "lp": lc_lp_pb // 9 % 5, "pb": lc_lp_pb // 45}
    elif method == LZMA2:
        options = {"id": lzma.FILTER_LZMA2, "dict_size": lzma2_dictionary(properties[0])}
    else:
        raise ValueError(f"header coded with method {method.hex()}")
    decoder = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[options])
    return decoder.decompress(packed, folder["sizes"][0])


def archive_folders(data):
    """The folders of the archive whose bytes are `data`."""
    if data[:6] != SIGNATURE:
        raise ValueError("not a 7z archive")
    offset, size = int.from_bytes(data[12:20], "little"), int.from_bytes(data[20:28], "little")
    reader = Reader(data[32 + offset:32 + offset + size])
    while True:
        kind = reader.byte()
        if kind == HEADER:
            while (property_id := reader.byte()) != MAIN_STREAMS:
                if property_id == END:
                    return []
                raise ValueError(f"header property {property_id:#x} before the streams")
            return read_streams(reader)
        if kind != ENCODED_HEADER:
            raise ValueError(f"header of kind {kind:#x}")
        reader = Reader(unpack_header(data, read_streams(reader)[0]))


def lzma2_dictionary(properties):
    """The dictionary size that LZMA2's property byte names."""
    return (2 | properties & 1) << (properties // 2 + 11)


def lzma2_blocks(data, offset, end):
    """The unpacked sizes of the blocks of the LZMA2 stream at `offset`, each
    block beginning with a chunk that resets the dictionary, and the offset
    just after the stream's end marker."""
    blocks, position = [], offset
    while position < end and data[position] != 0:
        control = data[position]
        if control >= 0x80:  # LZMA: size bits, unpacked and packed size - 1, properties from 0xC0
            unpacked = ((control & 0x1F) << 16 | int.from_bytes(data[position + 1:position + 3], "big")) + 1
            length = (6 if control >= 0xC0 else 5) + int.from_bytes(data[position + 3:position + 5], "big") + 1
            resets = control >= 0xE0
        elif control in (1, 2):  # stored, 1 resetting the dictionary
            unpacked = int.from_bytes(data[position + 1:position + 3], "big") + 1
            length, resets = 3 + unpacked, control == 1
        else:
            raise ValueError(f"LZMA2 control byte {control:#x} at offset {position}")
        if not blocks and not resets:
            raise ValueError("the LZMA2 stream does not begin with a reset of the dictionary")
        if resets:
            blocks.append(0)
        blocks[-1] += unpacked
        position += length
    return blocks, position + 1


def listed_method(archive):
    """The archive's method as 7zz's technical listing gives it."""
    listing = subprocess.run(["7zz", "l", "-slt", archive], check=True, capture_output=True, text=True).stdout
    return re.search(r"^Method = (.*)$", listing, re.M).group(1)


def listed_dictionary(method):
    """The dictionary of "LZMA2:25" (2^25) or "LZMA2:24m"-like names."""
    match = re.search(r"LZMA2:(\d+)([kmg]?)", method)
    if not match:
        return None
    value, unit = int(match.group(1)), match.group(2)
    return 1 << value if not unit else value << {"k": 10, "m": 20, "g": 30}[unit]


def check(archive):
    """Prints the archive's parts; returns whether it is what the benchmark needs."""
    with open(archive, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as data:
        folders = archive_folders(data)
        method = listed_method(archive)
        print(f"folders {len(folders)}, method {method} (7zz -slt)")
        fit = len(folders) == 1
        for number, folder in enumerate(folders, 1):
            fit = report_folder(data, number, folder, listed_dictionary(method)) and fit
    return fit


def report_folder(data, number, folder, listed):
    """Prints one folder's blocks; returns whether it is LZMA2 alone in several
    blocks that agree with its sizes and the listing's dictionary."""
    methods = [method for method, _ in folder["coders"]]
    if methods != [LZMA2]:
        print(f"folder {number}: coders {' + '.join(m.hex() for m in methods)}, not LZMA2 alone")
        return False
    dictionary = lzma2_dictionary(folder["coders"][0][1][0])
    end = folder["offset"] + folder["packed_size"]
    blocks, stream_end = lzma2_blocks(data, folder["offset"], end)
    sizes = ", ".join(f"{size / MIB:.1f}" for size in blocks)
    print(f"folder {number}: LZMA2, dictionary {dictionary // MIB} MiB, {len(blocks)} blocks of {sizes} MiB")
    consistent = sum(blocks) == folder["sizes"][0] and stream_end == end and dictionary == listed
    if not consistent:
        print(f"folder {number}: the chunks give {sum(blocks)} bytes ending at {stream_end}; the header says"
              f" {folder['sizes'][0]} bytes ending at {end}, the listing a dictionary of {listed}")
    return consistent and len(blocks) > 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(0 if check(sys.argv[1]) else 1)
