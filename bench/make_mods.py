#!/usr/bin/env python3
"""Program folders for bench_merge.sh, made with the host's 7zz.

  make_mods.py four  FOLDER   a base container and four large mods (about 950 MiB,
                              1.5 GiB unpacked, 1,090 files): two Deflate ZIPs
                              of 1-50 MB textures, a solid 7z of 352 MiB of
                              DDS-like textures and 1,000 small scripts, and a
                              ZIP holding a stored 190 MB nested .pak; one path
                              shared by the two texture mods
  make_mods.py sixty FOLDER   a base container and sixty small mods (20 ZIP,
                              15 .pak, 15 solid 7z, 10 loose scripts), each a
                              4,000-line script and a few small files; they
                              disagree on 16 parameters, so a run asks 16
                              questions
  make_mods.py wide N FOLDER  a base container and one ZIP mod of N tiny members
                              (200-600 bytes of text each, distinct paths in
                              folders of 100) beside its script
  make_mods.py many N FOLDER  a base container, N ZIP mods of one tiny member
                              each and a loose script
  make_mods.py bigbase FOLDER a base container of 30,001 members (the script
                              among 30,000 small ones) and two tiny mods

Every mod script changes parameters of its own, so only "sixty" and "four"
ask questions. FOLDER gets 01_Original_Game_File/data0.pak and 02_Put_Mods_Here/.
"""
import base64
import itertools
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

SCRIPT_PATH = "scripts/player/player_variables.scr"
SCRIPT_LINES = 4000


def base_script():
    return "".join(f'Param("Key{i}", {i % 97}.0);\n' for i in range(SCRIPT_LINES))


def changed_script(changes):
    """The base script with the parameters in `changes` (key index -> value)."""
    lines = []
    for i in range(SCRIPT_LINES):
        value = changes.get(i, f"{i % 97}.0")
        lines.append(f'Param("Key{i}", {value});\n')
    return "".join(lines)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as out:
        out.write(data)


def texture_bytes(size, rng):
    """Base64 text of random bytes: Deflate shrinks it to about three quarters,
    as it does real texture data, and it costs little to make."""
    raw = rng.randbytes(size * 3 // 4 + 3)
    return base64.b64encode(raw)[:size]


def lines_half_repeated(size, rng):
    """Base64 lines, every other one twice: Deflate shrinks it to a little over
    half."""
    out = bytearray()
    while len(out) < size:
        line = base64.b64encode(rng.randbytes(57)) + b"\n"
        out += line * rng.randint(1, 2)
    return bytes(out[:size])


def dds_header(width, height):
    """The 128-byte header of an uncompressed 32-bit RGBA DDS texture of one level."""
    pixel_format = struct.pack("<8I", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    return (b"DDS " + struct.pack("<7I", 124, 0x100F, height, width, width * 4, 0, 1) + bytes(44)
            + pixel_format + struct.pack("<5I", 0x1000, 0, 0, 0, 0))


# Noise of seven random bits a byte: LZMA packs it to about 90 %, as it does
# textures compressed in blocks of a few colours, and decodes it byte by
# byte. Random bytes, as finer block-compressed textures nearly are, it
# stores as they are, and copying them costs next to nothing.
NOISE = bytes(b & 0x7F for b in range(256))
# A little noise raises one byte in eight by 1 or 2 (LZMA packs the smooth
# kinds to about 14 %); the pixels it is added to keep every byte at most
# 253, so that the sum never carries into the next byte.
SPRINKLE = bytes(0 if b < 224 else 1 + (b & 1) for b in range(256))
SHIFTS = [bytes(min(253, b + shift) for b in range(256)) for shift in range(64)]


def sprinkled(pixels, rng):
    """`pixels` with a little noise added."""
    noise = rng.randbytes(len(pixels)).translate(SPRINKLE)
    total = int.from_bytes(pixels, "little") + int.from_bytes(noise, "little")
    return total.to_bytes(len(pixels), "little")


def colour(rng):
    """An RGBA pixel of a random colour, no value above 240."""
    return bytes(rng.randrange(200) for _ in range(3)) + b"\xf0"


def gradient_pixels(width, height, rng):
    """A smooth gradient: across between two colours, down by brightening."""
    left, right = colour(rng), colour(rng)
    row = bytes(left[c] + (right[c] - left[c]) * x // width for x in range(width) for c in range(4))
    return b"".join(row.translate(SHIFTS[y * len(SHIFTS) // height]) for y in range(height))


def block_pixels(width, height, rng):
    """Blocks of 8 x 8 pixels in a few colours."""
    palette = [colour(rng) * 8 for _ in range(6)]
    rows = []
    for _ in range(height // 8):
        rows.append(b"".join(rng.choice(palette) for _ in range(width // 8)) * 8)
    return b"".join(rows)


def texture_pixels(kind, width, height, rng):
    """Pixels of one of the kinds a texture mod holds: noise (random bytes, or
    seven random bits a byte), smooth gradients or few-colour blocks with a
    little noise, or rows repeated from a small set (a tiled texture)."""
    if kind == "random":
        return rng.randbytes(width * height * 4)
    if kind == "noise":
        return rng.randbytes(width * height * 4).translate(NOISE)
    if kind == "gradient":
        return sprinkled(gradient_pixels(width, height, rng), rng)
    if kind == "blocks":
        return sprinkled(block_pixels(width, height, rng), rng)
    rows = [rng.randbytes(width * 4) for _ in range(32)]
    return b"".join(rng.choice(rows) for _ in range(height))


# Forty textures of 4, 8 and 16 MiB, 352 MiB in all: half noise (of each
# kind a quarter), a quarter smooth, a quarter repeated rows, the kinds
# taking turns.
TEXTURE_KINDS = ["random", "smooth", "noise", "rows"]
TEXTURE_SIZES = [(1024, 1024), (2048, 1024), (2048, 2048)]
TEXTURE_COUNT = 40


def write_textures(folder, rng):
    """The forty textures, as DDS files under `folder`/textures/solid."""
    for i in range(TEXTURE_COUNT):
        kind = TEXTURE_KINDS[i % 4]
        if kind == "smooth":
            kind = ["gradient", "blocks"][i // 4 % 2]
        width, height = TEXTURE_SIZES[i // 4 % len(TEXTURE_SIZES)]
        write(os.path.join(folder, f"textures/solid/tex{i:02}.dds"),
              dds_header(width, height) + texture_pixels(kind, width, height, rng))


WORDS = ["stamina", "speed", "jump", "lantern", "zombie", "night", "parkour", "climb", "damage", "armor",
         "regen", "hunger", "weapon", "craft", "skill", "tower", "runner", "volatile", "uv", "flare"]


class TextMaker:
    """Script-like text: lines drawn from a pool of random word lines."""

    def __init__(self, rng):
        self.rng = rng
        self.pool = [" ".join(rng.choice(WORDS) for _ in range(10)) + f" {rng.randint(0, 99999)}\n"
                     for _ in range(20000)]

    def bytes(self, size):
        lines = self.rng.choices(self.pool, k=size // 40 + 1)
        return "".join(lines)[:size].encode()


def zip_folder(folder, archive, level):
    """Every file of `folder` into a ZIP archive, Deflate at 7-Zip's `level`
    (0: stored)."""
    os.makedirs(os.path.dirname(os.path.abspath(archive)), exist_ok=True)
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-tzip", f"-mx={level}", "-mmt=on", os.path.abspath(archive), "."],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL)


def seven_zip_folder(folder, archive):
    """A solid 7z of every file of `folder`, LZMA2 at 7-Zip's level 5 on every
    CPU: 7-Zip then cuts a large folder into blocks of four dictionaries (128
    MiB), each starting with a reset of the dictionary."""
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-t7z", "-ms=on", "-mx=5", "-mmt=on", os.path.abspath(archive),
                    "."], cwd=folder, check=True, stdout=subprocess.DEVNULL)


def make_base(folder):
    with tempfile.TemporaryDirectory() as staging:
        write(os.path.join(staging, SCRIPT_PATH), base_script())
        zip_folder(staging, os.path.join(folder, "01_Original_Game_File", "data0.pak"), 5)


def four(folder):
    mods = os.path.join(folder, "02_Put_Mods_Here")
    os.makedirs(mods, exist_ok=True)
    make_base(folder)
    rng = random.Random(20240601)
    text = TextMaker(rng)
    with tempfile.TemporaryDirectory() as work:
        for number, name in enumerate(["Textures_A.zip", "Textures_B.zip"]):
            staging = os.path.join(work, name)
            write(os.path.join(staging, SCRIPT_PATH), changed_script({number: "1.5"}))
            for i in range(16):
                size = 1_000_000 + i * 3_250_000
                write(os.path.join(staging, f"textures/{name[:-4].lower()}/tex{i:02}.dds"), texture_bytes(size, rng))
            write(os.path.join(staging, "textures/shared/sky.dds"), texture_bytes(4_000_000, rng))
            zip_folder(staging, os.path.join(mods, name), 5)
        staging = os.path.join(work, "solid7z")
        write(os.path.join(staging, SCRIPT_PATH), changed_script({10: "2.5"}))
        write_textures(staging, rng)
        for i in range(1000):
            write(os.path.join(staging, f"scripts/ai/set{i % 40:02}/entry{i:04}.scr"), text.bytes(4_000 + i * 8))
        seven_zip_folder(staging, os.path.join(mods, "Textures_Solid.7z"))
        pak = os.path.join(work, "pak")
        write(os.path.join(pak, SCRIPT_PATH), changed_script({20: "3.5"}))
        for i in range(11):
            write(os.path.join(pak, f"models/m{i:02}.msh"), lines_half_repeated(33_700_000, rng))
        outer = os.path.join(work, "outer")
        zip_folder(pak, os.path.join(outer, "data/models.pak"), 5)
        write(os.path.join(outer, "readme.txt"), "A mod whose content is one .pak\n")
        zip_folder(outer, os.path.join(mods, "Models.zip"), 0)


def sixty(folder):
    mods = os.path.join(folder, "02_Put_Mods_Here")
    os.makedirs(mods, exist_ok=True)
    make_base(folder)
    rng = random.Random(7)
    text = TextMaker(rng)
    kinds = ["zip"] * 20 + ["pak"] * 15 + ["7z"] * 15 + ["scr"] * 10
    with tempfile.TemporaryDirectory() as work:
        for number, kind in enumerate(kinds):
            # Mods 2k and 2k+1 set Key{k} differently (k < 16): 16 conflicts.
            # Every mod also changes a key of its own.
            changes = {1000 + number: "7.0"}
            if number < 32:
                changes[number // 2] = f"{50 + number % 2}.0"
            script = changed_script(changes)
            name = f"Mod{number:02}"
            if kind == "scr":
                write(os.path.join(mods, f"{name}_player_variables.scr"), script)
                continue
            staging = os.path.join(work, name)
            write(os.path.join(staging, SCRIPT_PATH), script)
            for i in range(3):
                write(os.path.join(staging, f"ui/{name.lower()}/file{i}.txt"), text.bytes(2000 + 6000 * i))
            if kind == "7z":
                seven_zip_folder(staging, os.path.join(mods, f"{name}.7z"))
            else:
                zip_folder(staging, os.path.join(mods, f"{name}.{kind}"), 5)


def zip_members(archive, members):
    """A Deflate ZIP of (name, bytes) pairs, written by Python's zipfile: for
    many small members far quicker than files on disk and 7zz."""
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as out:
        for name, data in members:
            out.writestr(name, data)


def tiny_files(rng, text, count, folder):
    """`count` (name, bytes) pairs of 200-600 bytes, 100 to a folder."""
    for i in range(count):
        yield f"{folder}/d{i // 100:04}/file{i:06}.txt", text.bytes(rng.randint(200, 600))


def wide(folder, count):
    make_base(folder)
    rng = random.Random(100_000)
    text = TextMaker(rng)
    members = itertools.chain([(SCRIPT_PATH, changed_script({30: "4.5"}))],
                              tiny_files(rng, text, int(count), "data/wide"))
    zip_members(os.path.join(folder, "02_Put_Mods_Here", "Tiny_Files.zip"), members)


def many(folder, count):
    make_base(folder)
    rng = random.Random(1000)
    text = TextMaker(rng)
    mods = os.path.join(folder, "02_Put_Mods_Here")
    write(os.path.join(mods, "Tweaks_player_variables.scr"), changed_script({40: "5.5"}))
    for i, member in enumerate(tiny_files(rng, text, int(count), "data/many")):
        zip_members(os.path.join(mods, f"Single_{i:04}.zip"), [member])


def bigbase(folder):
    """data0.pak: 15,000 small members, the script, 15,000 more."""
    rng = random.Random(30_001)
    text = TextMaker(rng)
    others = list(tiny_files(rng, text, 30_000, "data/base"))
    zip_members(os.path.join(folder, "01_Original_Game_File", "data0.pak"),
                others[:15_000] + [(SCRIPT_PATH, base_script())] + others[15_000:])
    mods = os.path.join(folder, "02_Put_Mods_Here")
    for number in range(2):
        zip_members(os.path.join(mods, f"Tiny_{number}.zip"),
                    [(SCRIPT_PATH, changed_script({50 + number: "6.5"})),
                     (f"ui/tiny{number}/note.txt", text.bytes(300))])


SETS = {"four": (four, 0), "sixty": (sixty, 0), "wide": (wide, 1), "many": (many, 1), "bigbase": (bigbase, 0)}

if __name__ == "__main__":
    make, counts = SETS.get(sys.argv[1] if len(sys.argv) > 1 else "", (None, 0))
    if make is None or len(sys.argv) != 3 + counts:
        sys.exit(__doc__)
    target = sys.argv[-1]
    shutil.rmtree(target, ignore_errors=True)
    make(target, *sys.argv[2:-1])
