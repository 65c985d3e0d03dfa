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
import hashlib
import json
import math
import pickletools
import queue
import random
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
SEED = 20261020
REGION_FAILED = "Local RVC region rendering failed."
# Told to the core beside the error when the runtime refused a model file it would not load.
MODEL_FILE_REFUSED = "model-file"
# The model files the runtime reads with torch, relative to the model folder.
MODEL_FILES = ("checkpoints/best.pth", "rvc/assets/rmvpe.pt", "rvc/assets/hubert_base/pytorch_model.bin")
# What a weights archive's data pickle may name: containers and the rebuilding of tensors and
# their storages, nothing that runs code of the file's choosing.
WEIGHT_GLOBALS = frozenset(
    ["collections OrderedDict", "torch._utils _rebuild_tensor", "torch._utils _rebuild_tensor_v2",
     "torch._utils _rebuild_parameter"]
    + [f"torch {kind}Storage" for kind in ("Float", "Double", "Half", "BFloat16", "Long", "Int", "Short", "Char",
                                           "Byte", "Bool", "ComplexFloat", "ComplexDouble")])
# Opcodes that reach a global by a name the walk could not read off the opcode itself.
INDIRECT_GLOBALS = frozenset(["STACK_GLOBAL", "INST", "OBJ", "EXT1", "EXT2", "EXT4"])


class ModelFileRefused(Exception):
    """A model file holds more than tensors and plain data."""


def weights_archive(source):
    """Refuses a model file that is not a plain weights archive, without unpickling anything.
    Torch hands a TorchScript archive (constants or code inside) to its script loader whatever
    the caller asked for, and that runs the archive's code; a data pickle that names anything
    but tensor rebuilding could call whatever it names."""
    try:
        with zipfile.ZipFile(source) as archive:
            names = archive.namelist()
            folders = {name.split("/", 1)[0] for name in names}
            if len(names) != len(set(names)) or len(folders) != 1 or any("/" not in name for name in names):
                raise ModelFileRefused(f"{source}: not a single-folder archive")
            for name in names:
                parts = name.split("/")
                if parts[-1] == "constants.pkl" or "code" in parts[1:-1]:
                    raise ModelFileRefused(f"{source}: a TorchScript archive")
            with archive.open(folders.pop() + "/data.pkl") as pickle:
                for opcode, argument, _ in pickletools.genops(pickle):
                    if opcode.name in INDIRECT_GLOBALS or (opcode.name == "GLOBAL" and argument not in WEIGHT_GLOBALS):
                        raise ModelFileRefused(f"{source}: its data names {argument or opcode.name}")
    except ModelFileRefused:
        raise
    except Exception as error:  # not an archive, a damaged one, or no data pickle in it
        raise ModelFileRefused(f"{source}: {error!r}") from error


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
        runtime = self.root / "rvc"
        os.chdir(runtime)
        sys.path.insert(0, str(runtime))
        os.environ["rmvpe_root"] = str(runtime / "assets")
        import faiss
        import torch
        torch.set_num_threads(1)
        faiss.omp_set_num_threads(1)
        weights_only(torch)
        index_path = str(self.root / "trained-voice.index")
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


def main(argv=None):
    sys.dont_write_bytecode = True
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
