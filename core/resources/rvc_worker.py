"""Pelmora's voice-conversion worker: converts a native harmony into the user's trained voice,
region by region, with every converted region cached on disk under exactly the input it was
made from. Run by the core with the model folder's own Python; it never touches the network
and never writes into the model folder."""

import os

# Before any numeric library loads: one thread each, and no model hub lookups.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "VECLIB_MAXIMUM_THREADS"):
    os.environ[_name] = "1"
for _name in ("HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE", "HF_HUB_DISABLE_TELEMETRY"):
    os.environ[_name] = "1"

import argparse
import contextlib
import hashlib
import json
import math
import pickletools
import queue
import random
import resource
import stat
import struct
import sys
import tempfile
import threading
import time
import traceback
import zipfile
from importlib import metadata
from pathlib import Path

import numpy as np
from scipy.signal import resample_poly

VERSION = "regions-2"
CONTEXT = 2.0
OVERLAP = 0.12
CACHE_BYTES = 536870912
IN_RATE = 16000
OUT_RATE = 40000
IDLE_SECONDS = 300
PARTIAL_SECONDS = 3600
LAYOUT_FILES = 128
MAX_LAYOUT_ENTRIES = 400
MAX_CELL_SECONDS = 3.5
# The most private memory the worker may hold, a last guard should a model file or index slip
# past the checks, so that it cannot take the machine. A v2 voice with its feature and pitch
# models measured about 1 GB of data (1.4 GB resident with the libraries) with torch on one
# thread; 8 GiB leaves room for long regions and larger voices. On a machine with little memory
# the bound is three quarters of it.
MEMORY_BYTES = 8 * 2**30
SEED = 20261020
REGION_FAILED = "Local RVC region rendering failed."
# Told to the core beside the error when the runtime refused a model file it would not load.
MODEL_FILE_REFUSED = "model-file"
# The model files the runtime reads with torch, relative to the model folder.
MODEL_FILES = ("checkpoints/best.pth", "rvc/assets/rmvpe.pt", "rvc/assets/hubert_base/pytorch_model.bin")
# The bytes of one element of each storage a weights archive may declare, as torch 1.13 lays
# them out; a storage class not named here (quantised, untyped) is refused.
STORAGE_ELEMENT_BYTES = {f"torch {kind}Storage": size for kind, size in (
    ("Float", 4), ("Double", 8), ("Half", 2), ("BFloat16", 2), ("Long", 8), ("Int", 4), ("Short", 2), ("Char", 1),
    ("Byte", 1), ("Bool", 1), ("ComplexFloat", 8), ("ComplexDouble", 16))}
ORDERED_DICT = "collections OrderedDict"
# The rebuilding of a tensor over a storage, by how many arguments each call may take: storage,
# offset, sizes, strides, then (v2) whether it takes gradients and its hooks.
REBUILD_TENSOR = {"torch._utils _rebuild_tensor": (4,), "torch._utils _rebuild_tensor_v2": (6,)}
# A parameter over a rebuilt tensor: the tensor, whether it takes gradients, its hooks.
REBUILD_PARAMETER = "torch._utils _rebuild_parameter"
# What a weights archive's data pickle may name: containers and the rebuilding of tensors and
# their storages, nothing that runs code of the file's choosing.
WEIGHT_GLOBALS = frozenset([ORDERED_DICT, REBUILD_PARAMETER, *REBUILD_TENSOR, *STORAGE_ELEMENT_BYTES])
# faiss 1.7's flat indexes (L2, inner product, any other metric) and its inverted-file index
# over one, by the four bytes that open each in a file.
FLAT_INDEXES = frozenset([b"IxF2", b"IxFI", b"IxFl"])
IVF_FLAT_INDEX = b"IwFl"
NO_DIRECT_MAP = 0
# Opcodes that reach a global by a name the walk could not read off the opcode itself.
INDIRECT_GLOBALS = frozenset(["STACK_GLOBAL", "INST", "OBJ", "EXT1", "EXT2", "EXT4"])
# Opcodes that push their own argument: plain numbers, text and bytes.
LITERALS = frozenset(["BININT", "BININT1", "BININT2", "INT", "LONG", "LONG1", "LONG4", "BINFLOAT", "FLOAT",
                      "BINUNICODE", "SHORT_BINUNICODE", "BINUNICODE8", "UNICODE", "BINSTRING", "SHORT_BINSTRING",
                      "STRING", "BINBYTES", "SHORT_BINBYTES", "BINBYTES8"])
CONSTANTS = {"NONE": None, "NEWTRUE": True, "NEWFALSE": False}
# Torch keeps sizes, strides and offsets as signed 64-bit numbers.
INT64_END = 2**63
# The deepest the data of a weights archive may nest. A state dictionary with a tensor's rebuild
# arguments nests a handful deep; data nested past this is there for whatever later walks it by
# recursion.
MAX_NESTING = 100


class ModelFileRefused(Exception):
    """A model file holds more than tensors and plain data, or declares more than it holds."""


class PickledGlobal(str):
    """A name the data pickle imports."""


class PickledContainer:
    """A list or dict the data pickle builds; what it holds is never read, only how deep it nests."""

    def __init__(self, kind):
        self.kind = kind
        self.nesting = 1


class DeclaredStorage:
    def __init__(self, declaration, elements):
        self.declaration = declaration
        self.elements = elements


class RebuiltTensor:
    pass


def whole_numbers(values):
    return all(type(value) is int and 0 <= value < INT64_END for value in values)


def tensor_inside(arguments):
    """Whether a rebuild's storage, offset, sizes and strides keep every element of the tensor
    inside its storage: torch 1.13 reads wherever they point."""
    storage, offset, size, stride = arguments[:4]
    if not (isinstance(storage, DeclaredStorage) and type(size) is tuple and type(stride) is tuple
            and len(size) == len(stride) and whole_numbers((offset, *size, *stride))):
        return False
    if 0 in size:
        return offset <= storage.elements
    if math.prod(size) >= INT64_END:
        return False
    return offset + sum((length - 1) * step for length, step in zip(size, stride)) < storage.elements


def walk_weights(pickle, record_bytes):
    """Follows the data pickle opcode by opcode without unpickling it, and refuses it unless each
    storage it declares is backed by a record of exactly its bytes (record_bytes(key) answers a
    record's length), each tensor lies inside its storage, nothing nests deeper than MAX_NESTING
    and it ends with one value built."""
    stack, marks, memo, declared = [], [], {}, {}
    # Each tuple built so far and how deep it nests, by its id; held here so that no id is reused.
    tuple_nesting = {}

    def nesting(value):
        if isinstance(value, PickledContainer):
            return value.nesting
        return tuple_nesting.get(id(value), (1,))[0] if type(value) is tuple else 0

    def nested(items):
        depth = 1 + max(map(nesting, items), default=0)
        if depth > MAX_NESTING:
            refuse(f"nests deeper than {MAX_NESTING}")
        return depth

    def made_tuple(items):
        made = tuple(items)
        tuple_nesting[id(made)] = nested(made), made
        return made

    def pop_mark():
        nonlocal stack
        items, stack = stack, marks.pop()
        return items

    def refuse(what):
        raise ModelFileRefused(f"its data {what}")

    for opcode, argument, _ in pickletools.genops(pickle):
        name = opcode.name
        if name in INDIRECT_GLOBALS or (name == "GLOBAL" and argument not in WEIGHT_GLOBALS):
            refuse(f"names {argument or name}")
        if name in ("PROTO", "FRAME"):
            continue
        if name == "STOP":
            if marks or len(stack) != 1:
                refuse("ends with other than one value built")
            return
        if name == "GLOBAL":
            stack.append(PickledGlobal(argument))
        elif name in LITERALS:
            stack.append(argument)
        elif name in CONSTANTS:
            stack.append(CONSTANTS[name])
        elif name == "MARK":
            marks.append(stack)
            stack = []
        elif name in ("BINPUT", "LONG_BINPUT", "MEMOIZE"):
            memo[len(memo) if name == "MEMOIZE" else argument] = stack[-1]
        elif name in ("BINGET", "LONG_BINGET"):
            stack.append(memo[argument])
        elif name == "EMPTY_TUPLE":
            stack.append(())
        elif name in ("TUPLE1", "TUPLE2", "TUPLE3"):
            count = "_123".index(name[-1])
            if len(stack) < count:
                refuse(f"has too few values for {name}")
            stack[-count:] = [made_tuple(stack[-count:])]
        elif name == "TUPLE":
            items = made_tuple(pop_mark())
            stack.append(items)
        elif name in ("EMPTY_LIST", "EMPTY_DICT"):
            stack.append(PickledContainer(name[len("EMPTY_"):]))
        elif name in ("APPEND", "APPENDS", "SETITEM", "SETITEMS"):
            if name == "APPENDS" or name == "SETITEMS":
                items = pop_mark()
            else:
                items = stack[-(1 if name == "APPEND" else 2):]
                del stack[-len(items):]
            if not isinstance(stack[-1], PickledContainer) or (stack[-1].kind == "LIST") != name.startswith("APPEND"):
                refuse(f"fills what is not a container with {name}")
            stack[-1].nesting = max(stack[-1].nesting, nested(items))
        elif name == "BINPERSID":
            stack[-1] = storage_of(stack[-1], declared, record_bytes, refuse)
        elif name == "REDUCE":
            arguments = stack.pop()
            stack[-1] = rebuilt(stack[-1], arguments, refuse)
        elif name == "BUILD":
            # torch applies a state to a tensor with set_(), past any bounds: only a state
            # dictionary's own attributes (its _metadata) are built.
            stack.pop()
            if not (isinstance(stack[-1], PickledContainer) and stack[-1].kind == ORDERED_DICT):
                refuse("builds what is not a state dictionary")
        else:
            refuse(f"uses {name}")
    refuse("never ends")


def storage_of(pid, declared, record_bytes, refuse):
    """The storage a persistent id declares, once its record is found to hold exactly it."""
    if not (type(pid) is tuple and len(pid) == 5 and pid[0] == "storage"):
        refuse(f"loads {pid!r}")
    _, kind, key, location, elements = pid
    if kind not in STORAGE_ELEMENT_BYTES or type(key) is not str or type(location) is not str:
        refuse(f"declares the storage {pid!r}")
    # torch reads a key's record once, as its first declaration says, for every later one.
    if declared.setdefault(key, pid) != pid:
        refuse(f"declares the storage {key} twice apart")
    if not whole_numbers((elements,)) or elements * STORAGE_ELEMENT_BYTES[kind] != record_bytes(key):
        refuse(f"declares {elements!r} elements of {kind} over the record {key}")
    return DeclaredStorage(pid, elements)


def rebuilt(call, arguments, refuse):
    """What a call of the data pickle builds, once it is found to be a container or a tensor
    inside its storage."""
    if type(arguments) is not tuple:
        refuse(f"calls {call} with {arguments!r}")
    if call == ORDERED_DICT and arguments == ():
        return PickledContainer(ORDERED_DICT)
    if call in REBUILD_TENSOR and len(arguments) in REBUILD_TENSOR[call] and tensor_inside(arguments):
        return RebuiltTensor()
    if call == REBUILD_PARAMETER and len(arguments) == 3 and isinstance(arguments[0], RebuiltTensor):
        return arguments[0]
    refuse(f"calls {call} where it cannot be shown to stay inside the file")


def regular_file(path):
    """A model file opened for reading once it is found to be a regular file. Opened without
    waiting, since opening a FIFO for reading would wait for a writer forever; whatever else it
    is (a device, a FIFO, a folder) is refused before a byte is read."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    if not stat.S_ISREG(os.fstat(descriptor).st_mode):
        os.close(descriptor)
        raise ModelFileRefused("not a regular file")
    return os.fdopen(descriptor, "rb")


def weights_archive(source):
    """Refuses a model file that is not a plain weights archive, without unpickling anything.
    Torch hands a TorchScript archive (constants or code inside) to its script loader whatever
    the caller asked for, and that runs the archive's code; a data pickle that names anything
    but tensor rebuilding could call whatever it names; and torch trusts the sizes the pickle
    declares, reading past a storage's record wherever they point."""
    try:
        opened = regular_file(source) if isinstance(source, (str, os.PathLike)) else contextlib.nullcontext(source)
        with opened as file, zipfile.ZipFile(file) as archive:
            names = archive.namelist()
            folders = {name.split("/", 1)[0] for name in names}
            if len(names) != len(set(names)) or len(folders) != 1 or any("/" not in name for name in names):
                raise ModelFileRefused("not a single-folder archive")
            for name in names:
                parts = name.split("/")
                if parts[-1] == "constants.pkl" or "code" in parts[1:-1]:
                    raise ModelFileRefused("a TorchScript archive")
            folder = folders.pop()
            with archive.open(folder + "/data.pkl") as pickle:
                walk_weights(pickle, lambda key: archive.getinfo(f"{folder}/data/{key}").file_size)
    except ModelFileRefused as refused:
        raise ModelFileRefused(f"{source}: {refused}") from refused
    except Exception as error:  # not an archive, a damaged one, no data pickle or a record missing
        raise ModelFileRefused(f"{source}: {error!r}") from error


class IndexFields:
    """An index file read field by field, each count checked against the bytes left before
    anything is read or allocated for it."""

    def __init__(self, file, length):
        self.file = file
        self.left = length

    def take(self, count):
        if count > self.left:
            raise ModelFileRefused(f"{count} bytes declared where {self.left} are left")
        self.left -= count
        return self.file.read(count)

    def number(self, form):
        return struct.unpack(form, self.take(struct.calcsize(form)))[0]

    def counts(self, count):
        return struct.unpack(f"<{count}Q", self.take(count * 8))

    def skip(self, count, item_bytes):
        if count * item_bytes > self.left:
            raise ModelFileRefused(f"{count} items of {item_bytes} bytes declared where {self.left} bytes are left")
        self.file.seek(count * item_bytes, os.SEEK_CUR)
        self.left -= count * item_bytes

    def vector(self, item_bytes):
        """Passes a vector as faiss writes one, its item count then its items, and answers the count."""
        count = self.number("<Q")
        self.skip(count, item_bytes)
        return count


def index_header(fields):
    """The dimension and vector count of faiss's index header."""
    dimension, total = fields.number("<i"), fields.number("<q")
    fields.take(8 + 8 + 1)  # two unused counts, whether it is trained
    if fields.number("<i") > 1:  # a metric beyond inner product and L2 carries its argument
        fields.take(4)
    if dimension <= 0 or total < 0:
        raise ModelFileRefused(f"an index of {total} vectors of {dimension} dimensions")
    return dimension, total


def flat_index(fields):
    """A flat index, its header then its vectors as one block of floats."""
    dimension, total = index_header(fields)
    if fields.vector(4) != total * dimension:
        raise ModelFileRefused(f"a flat index whose vector block is not its {total} vectors")
    return dimension, total


def ivf_flat_index(fields):
    """An inverted-file index over a flat quantiser, lists of full vectors: the kind a voice
    model's trainer writes (factory string "IVF<n>,Flat")."""
    dimension, total = index_header(fields)
    lists = fields.number("<Q")
    fields.take(8)  # how many lists a search probes
    if fields.take(4) not in FLAT_INDEXES or flat_index(fields) != (dimension, lists):
        raise ModelFileRefused(f"an inverted-file index whose quantiser is not a flat index of its {lists} lists")
    # A map from ids to list entries points into the lists unchecked: a trainer writes none.
    if fields.number("<B") != NO_DIRECT_MAP or fields.vector(8):
        raise ModelFileRefused("an inverted-file index with a direct map")
    if fields.take(4) != b"ilar" or fields.number("<Q") != lists or fields.number("<Q") != dimension * 4:
        raise ModelFileRefused("an inverted-file index whose lists are not in memory, of its vectors")
    layout = fields.take(4)
    if layout == b"full" and fields.number("<Q") == lists:
        sizes = fields.counts(lists)
    elif layout == b"sprs":
        entries = fields.counts(fields.number("<Q"))
        if len(entries) % 2:
            raise ModelFileRefused(f"an inverted-file index whose sparse sizes are {len(entries)} numbers, not pairs")
        sizes = [0] * lists
        for list_number, size in zip(entries[::2], entries[1::2]):
            if list_number >= lists:
                raise ModelFileRefused(f"an inverted-file index with sizes for list {list_number} of {lists}")
            sizes[list_number] = size
    else:
        raise ModelFileRefused(f"an inverted-file index whose list sizes are laid out as {layout!r}")
    if sum(sizes) != total:
        raise ModelFileRefused(f"an inverted-file index whose lists do not hold its {total} vectors")
    for size in sizes:
        fields.skip(size, dimension * 4 + 8)  # each vector, then its id


def index_file(path):
    """Refuses a voice index that is not one of the kinds a trained voice uses, or that declares
    more than its file holds, before faiss reads it: faiss 1.7 allocates whatever an index's
    counts claim and only then finds the file too short."""
    try:
        with regular_file(path) as file:
            fields = IndexFields(file, os.fstat(file.fileno()).st_size)
            kind = fields.take(4)
            if kind in FLAT_INDEXES:
                flat_index(fields)
            elif kind == IVF_FLAT_INDEX:
                ivf_flat_index(fields)
            else:
                raise ModelFileRefused(f"an index of the kind {kind!r}")
            if fields.left:
                raise ModelFileRefused(f"{fields.left} bytes after the index")
    except ModelFileRefused as refused:
        raise ModelFileRefused(f"{path}: {refused}") from refused
    except Exception as error:  # unreadable, or shorter than a field
        raise ModelFileRefused(f"{path}: {error!r}") from error


def digest(data):
    return hashlib.sha256(data).hexdigest()


def near(x):
    """The nearest integer, halves to even."""
    return int(round(x))


def atomic_json(path, value):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=path.parent, prefix=".tmp", suffix=".partial")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            json.dump(value, out, sort_keys=True)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def read_hints(hints):
    """The hints as a dict, from the object or the array form."""
    if isinstance(hints, list):
        hints = dict(zip(("layoutKey", "markers", "chords", "guides", "notes"), hints))
    return hints if isinstance(hints, dict) else {}


def finite_numbers(values):
    return [float(v) for v in values or [] if isinstance(v, (int, float)) and not isinstance(v, bool)
            and math.isfinite(v)]


def energy_at(samples, rate, time_seconds):
    k = near(time_seconds * rate)
    half = rate // 100
    lo = max(0, k - half)
    hi = min(len(samples), k + half)
    if hi <= lo:
        return 0.0
    return float(np.mean(np.abs(samples[lo:hi])))


def boundaries(samples, rate, duration, hints):
    notes = [(float(n[0]), float(n[1])) for n in hints.get("notes") or []
             if isinstance(n, (list, tuple)) and len(n) == 2]
    candidates = [(t, 0) for t in finite_numbers(hints.get("markers"))]
    candidates += [(t, 1) for t in finite_numbers(hints.get("chords"))]
    candidates += [(t, 2) for t in finite_numbers(hints.get("guides"))]
    candidates += [(t, 1) for note in notes for t in note if math.isfinite(t)]

    def inside_note(t):
        return any(t > start + 0.04 and t < end - 0.04 for start, end in notes)

    cuts = [0]
    anchor = 2
    while anchor < math.ceil(duration) and anchor <= duration - 0.5:
        points = [(t, rank) for t, rank in candidates if abs(t - anchor) <= 0.4]
        points += [(anchor + n * 0.01, 3) for n in range(-35, 36)]
        best = None
        for t, rank in points:
            energy = energy_at(samples, rate, t)
            score = (inside_note(t), energy > 0.015, rank, abs(t - anchor), energy, t)
            if best is None or score < best:
                best = score
        cuts.append(near(best[-1] * 100) / 100)
        anchor += 2
    cuts.append(duration)
    return cuts


def valid_layout(cuts, duration):
    if not isinstance(cuts, list) or len(cuts) < 2 or len(cuts) > MAX_LAYOUT_ENTRIES:
        return False
    if any(isinstance(c, bool) or not isinstance(c, (int, float)) or not math.isfinite(c) for c in cuts):
        return False
    if cuts[0] != 0 or cuts[-1] != duration:
        return False
    return all(0 < b - a <= MAX_CELL_SECONDS for a, b in zip(cuts, cuts[1:]))


def layout(samples, rate, duration, cache, layout_key, hints):
    name = digest(f"{VERSION}|{layout_key}|{rate}|{len(samples)}".encode("utf-8")) + ".json"
    path = Path(cache) / "layouts" / name
    try:
        cuts = json.loads(path.read_text(encoding="utf-8"))
        if valid_layout(cuts, duration):
            return [float(c) for c in cuts]
    except (OSError, ValueError):
        pass
    cuts = boundaries(samples, rate, duration, hints)
    atomic_json(path, cuts)
    return cuts


def trim_cache(cache, keep, cache_bytes=CACHE_BYTES):
    chunks = Path(cache) / "chunks"
    now = time.time()
    files = []
    for entry in os.scandir(chunks):
        try:
            stat = entry.stat(follow_symlinks=False)
        except OSError:
            continue
        if entry.name.endswith(".partial"):
            if now - stat.st_mtime > PARTIAL_SECONDS:
                remove_quietly(entry.path)
        elif entry.name.endswith(".npz"):
            files.append((stat.st_mtime, entry.name, stat.st_size))
    files.sort()
    total = sum(size for _, _, size in files)
    for _, name, size in files:
        if total <= cache_bytes:
            break
        if name[:-len(".npz")] not in keep:
            remove_quietly(chunks / name)
            total -= size
    layouts = Path(cache) / "layouts"
    try:
        kept = sorted(((e.stat().st_mtime, e.path) for e in os.scandir(layouts) if e.name.endswith(".json")),
                      reverse=True)
    except OSError:
        kept = []
    for _, path in kept[LAYOUT_FILES:]:
        remove_quietly(path)


def remove_quietly(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def sound_region(region, length):
    return (isinstance(region, np.ndarray) and region.ndim == 1 and len(region) == length
            and bool(np.all(np.isfinite(region))) and not np.any(np.abs(region) > 1))


def load_region(path, chunk, length):
    """The cached output of a region, or None when the file is missing, damaged or foreign."""
    try:
        with np.load(path, allow_pickle=False) as archive:
            stored_input = archive["input"]
            output = archive["output"]
            checksum = archive["checksum"]
        if stored_input.dtype != np.float32 or stored_input.shape != chunk.shape:
            return None
        if not np.array_equal(stored_input, chunk) or output.dtype != np.float64:
            return None
        if not sound_region(output, length) or str(checksum) != digest(output.tobytes()):
            return None
        os.utime(path)
        return output
    except Exception:
        return None


def store_region(chunks, key, chunk, output):
    handle, temporary = tempfile.mkstemp(dir=chunks, prefix=key + ".", suffix=".partial")
    try:
        with os.fdopen(handle, "wb") as out:
            np.savez(out, input=chunk, output=output, checksum=np.array(digest(output.tobytes())))
        os.replace(temporary, chunks / (key + ".npz"))
    except BaseException:
        remove_quietly(temporary)
        raise


def resample(samples, from_rate, to_rate):
    divisor = math.gcd(to_rate, from_rate)
    return resample_poly(samples, to_rate // divisor, from_rate // divisor)


def ramp_weights(length, i, j, total):
    weights = np.ones(length)
    n = min(9600, length)
    if i > 0:
        weights[:n] *= np.linspace(0.0, 1.0, n)
    if j < total:
        weights[length - n:] *= np.linspace(1.0, 0.0, n)
    return weights


def render_regions(samples, rate, cache, identity, hints, infer, progress=None):
    samples = np.asarray(samples)
    if (samples.ndim != 1 or len(samples) == 0 or not np.all(np.isfinite(samples))
            or not 8000 <= rate <= 192000 or len(samples) > rate * 600):
        raise ValueError("Invalid native harmony.")
    hints = read_hints(hints)
    cache = Path(cache)
    chunks = cache / "chunks"
    chunks.mkdir(parents=True, exist_ok=True)
    duration = len(samples) / rate
    layout_key = hints.get("layoutKey")
    cuts = layout(samples, rate, duration, cache, "default" if layout_key is None else layout_key, hints)

    timeline = resample(samples.astype(np.float64), rate, IN_RATE).astype(np.float32)
    timeline = np.concatenate([timeline, np.zeros(math.ceil((CONTEXT + 0.02) * IN_RATE), np.float32)])
    total_length = max(1, near(duration * OUT_RATE))
    summed = np.zeros(total_length)
    weight = np.zeros(total_length)
    report = {"total": len(cuts) - 1, "reused": 0, "rendered": 0, "silent": 0, "regions": []}
    keys = set()
    for index, (start, end) in enumerate(zip(cuts, cuts[1:])):
        a = max(0.0, start - OVERLAP)
        b = min(duration, end + OVERLAP)
        lo = max(0.0, math.floor((a - CONTEXT) * 100) / 100)
        hi = math.ceil((b + CONTEXT) * 100) / 100
        chunk = timeline[near(lo * IN_RATE):near(hi * IN_RATE)]
        peak = float(np.max(np.abs(chunk))) if len(chunk) else 0.0
        chunk = (chunk / np.float32(max(1.0, peak / 0.95))).astype(np.float32)
        i = near(a * OUT_RATE)
        j = total_length if index == len(cuts) - 2 else near(b * OUT_RATE)
        offset = near((a - lo) * OUT_RATE)
        descriptor = json.dumps([VERSION, identity, rate, i, j, offset, len(chunk)])
        key = digest(descriptor.encode("utf-8") + chunk.tobytes())
        keys.add(key)
        path = chunks / (key + ".npz")
        output = load_region(path, chunk, j - i)
        cached = output is not None
        silent = not np.any(chunk)
        if not cached:
            if silent:
                output = np.zeros(j - i)
            else:
                converted = np.asarray(infer(chunk), dtype=np.float64)
                output = converted[offset:offset + j - i] if converted.ndim == 1 else None
                if not sound_region(output, j - i):
                    raise ValueError("RVC returned an incomplete or invalid region.")
                output = np.ascontiguousarray(output)
            store_region(chunks, key, chunk, output)
        if cached:
            report["reused"] += 1
        elif silent:
            report["silent"] += 1
        else:
            report["rendered"] += 1
        weights = ramp_weights(j - i, i, j, total_length)
        summed[i:j] += output * weights
        weight[i:j] += weights
        report["regions"].append({"start": a, "end": b, "contextStart": lo, "contextEnd": hi, "key": key,
                                  "cached": cached, "silent": bool(silent)})
        if progress is not None:
            progress({name: report[name] for name in ("total", "reused", "rendered", "silent")} | {"done": index + 1})
    if np.any(weight <= 0):
        raise ValueError("RVC left an uncovered part of the recording.")
    result = resample(summed / weight, OUT_RATE, rate)
    result = np.pad(result, (0, max(0, len(samples) - len(result))))[:len(samples)]
    result = np.clip(result, -0.999, 0.999).astype(np.float32)
    trim_cache(cache, keys)
    return result, report


def package_versions():
    versions = {}
    for name in ("numpy", "scipy", "torch", "soundfile"):
        try:
            versions[name] = metadata.version(name)
        except metadata.PackageNotFoundError:
            versions[name] = __import__(name).__version__
    return versions


def model_identity(setup):
    return json.dumps([setup["model"], setup["algorithm"], package_versions(), "cpu", "float32"], sort_keys=True)


class IndexVectors:
    """The runtime's index with its vectors reconstructed once: a full reconstruction answers
    them from memory, everything else goes to the index itself."""

    def __init__(self, index):
        self._index = index
        self._vectors = index.reconstruct_n(0, index.ntotal)

    def reconstruct_n(self, start, count):
        if start == 0 and count == self._index.ntotal:
            return self._vectors
        return self._index.reconstruct_n(start, count)

    def __getattr__(self, name):
        return getattr(self._index, name)


def weights_only(torch):
    """Every torch.load of this process reads tensors and plain data only: a file that holds
    anything else is refused before torch reads it, or by torch's own weights-only reader."""
    original = torch.load

    def load(f, map_location=None, *args, **kwargs):
        kwargs.pop("pickle_module", None)
        kwargs["weights_only"] = True
        position = f.tell() if hasattr(f, "seek") else None
        weights_archive(f)
        if position is not None:
            f.seek(position)
        try:
            return original(f, map_location, *args, **kwargs)
        except Exception as error:
            raise ModelFileRefused(f"{f}: {error}") from error

    torch.load = load


class Runtime:
    """The model folder's runtime, loaded on the first conversion and kept for the process."""

    def __init__(self, root):
        self.root = Path(root)
        self._loaded = None

    def _load(self):
        for name in MODEL_FILES:
            weights_archive(self.root / name)
        index_path = str(self.root / "trained-voice.index")
        index_file(index_path)
        runtime = self.root / "rvc"
        os.chdir(runtime)
        sys.path.insert(0, str(runtime))
        os.environ["rmvpe_root"] = str(runtime / "assets")
        import faiss
        import torch
        torch.set_num_threads(1)
        faiss.omp_set_num_threads(1)
        weights_only(torch)
        index = IndexVectors(faiss.read_index(index_path))
        read_index = faiss.read_index

        def read_once(path, *args):
            return index if str(path) == index_path else read_index(path, *args)

        faiss.read_index = read_once
        from infer.hubert import load_hubert_model
        from infer.module.models import SynthesizerTrnMs768NSFsid
        from infer.vc.pipeline import Pipeline
        checkpoint = torch.load(str(self.root / "checkpoints" / "best.pth"), map_location="cpu")
        config = json.loads((self.root / "training-config.json").read_text(encoding="utf-8"))["model"]
        generator = SynthesizerTrnMs768NSFsid(1025, 32, **config, is_half=False, sr=40000)
        generator.load_state_dict(checkpoint["model"], strict=True)
        generator.eval()
        features = load_hubert_model("cpu", False)
        pipeline = Pipeline(40000, x_pad=1, x_query=6, x_center=38, x_max=41, is_half=False, device="cpu")
        self._loaded = (torch, features, generator, pipeline, index_path)

    def infer(self, chunk):
        if self._loaded is None:
            self._load()
        torch, features, generator, pipeline, index_path = self._loaded
        random.seed(SEED)
        np.random.seed(SEED)
        torch.manual_seed(SEED)
        result = pipeline.pipeline(features, generator, 0, chunk, [0, 0, 0], 0, "rmvpe", index_path,
                                   .25, 1, 40000, 0, .25, "v2", .33)
        return np.asarray(result, dtype=np.float64) / 32768


def convert(setup, runtime, input_path, output_path, progress=None):
    import soundfile
    frames, rate = soundfile.read(input_path, dtype="float32", always_2d=True)
    if frames.shape[1] not in (1, 2):
        raise ValueError("Native harmony must be mono or stereo.")
    mono = frames.mean(axis=1, dtype=np.float32)
    identity = model_identity(setup)
    started = time.monotonic()
    samples, report = render_regions(mono, rate, setup["cache"], identity, setup.get("hints") or {},
                                     runtime.infer, progress)
    soundfile.write(output_path, samples, rate, subtype="PCM_24", format="WAV")
    report["elapsedSeconds"] = time.monotonic() - started
    atomic_json(Path(output_path).with_suffix(".report.json"), report)
    return report


def read_setup(path):
    setup = json.loads(Path(path).read_text(encoding="utf-8"))
    return {"root": setup[0]} if isinstance(setup, list) else dict(setup)


def serve(setup, protocol):
    runtime = Runtime(setup["root"])
    lines = queue.Queue()
    end = object()

    def read_input():
        try:
            for line in sys.stdin:
                lines.put(line)
        finally:
            lines.put(end)

    threading.Thread(target=read_input, daemon=True).start()

    def send(message):
        protocol.write(json.dumps(message, separators=(",", ":")) + "\n")
        protocol.flush()

    while True:
        try:
            line = lines.get(timeout=IDLE_SECONDS)
        except queue.Empty:
            return 0
        if line is end:
            return 0
        job = json.loads(line)  # a line that is not JSON ends the process
        job_id = job.get("id") if isinstance(job, dict) else None
        try:
            merged = setup | job["setup"]
            report = convert(merged, runtime, job["input"], job["output"],
                             lambda progress: send({"id": job_id, "progress": progress}))
            send({"id": job_id, "complete": True, "report": report})
        except Exception as error:
            traceback.print_exc(file=sys.stderr)
            sys.stderr.flush()
            message = {"id": job_id, "error": REGION_FAILED}
            if isinstance(error, ModelFileRefused):
                message["reason"] = MODEL_FILE_REFUSED
            send(message)


def bound_memory():
    """Bounds the data the process may map. The data limit, not the address-space one: torch's
    libraries and the arenas and buffers that glibc and OpenBLAS reserve but never touch take
    address space, and would bound a real voice's need by how many threads reserved what."""
    physical = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    _, hard = resource.getrlimit(resource.RLIMIT_DATA)
    limit = min(MEMORY_BYTES, physical * 3 // 4)
    if hard != resource.RLIM_INFINITY:
        limit = min(limit, hard)
    resource.setrlimit(resource.RLIMIT_DATA, (limit, hard))


def main(argv=None):
    sys.dont_write_bytecode = True
    bound_memory()
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--server", action="store_true")
    parser.add_argument("--input")
    parser.add_argument("--output")
    args = parser.parse_args(argv)
    setup_path = Path(args.setup).resolve()
    setup = read_setup(setup_path)
    os.environ["NUMBA_CACHE_DIR"] = str(setup_path.parent / "numba-cache")
    os.environ["MPLCONFIGDIR"] = str(setup_path.parent / "matplotlib-cache")
    if args.server:
        # The protocol keeps the real standard output; whatever else writes there, Python code or
        # a library's native code, lands in the log.
        protocol = os.fdopen(os.dup(sys.stdout.fileno()), "w", encoding="utf-8")
        os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
        sys.stdout = sys.stderr
        return serve(setup, protocol)
    convert(setup, Runtime(setup["root"]), args.input, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
