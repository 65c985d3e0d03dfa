"""Builds a local voice-conversion model folder for the tests, run with Debian's python3: a
virtual environment on the system's packages, the stand-in runtime beside this script, model
files saved with torch and a real faiss index. Its known transform is FIR_TAP x INDEX_GAIN.

    make_model_folder.py FOLDER [--pickled-checkpoint MARKER] [--torchscript FILE MARKER]
                                [--forged NAME]

With --pickled-checkpoint the checkpoint holds a callable that would create MARKER if it ever
ran; with --torchscript the model file FILE (relative to the folder) is a TorchScript archive
whose loading creates MARKER; with --forged the checkpoint or the index is the FORGERIES entry
NAME, a file whose declared sizes its bytes do not back. While PELMORA_RVC_MISSING_MODULE names a module, the environment
cannot import it (nor anything inside it), as one where it was never installed."""

import argparse
import io
import json
import pickle
import shutil
import struct
import subprocess
import sys
import zipfile
from collections import OrderedDict
from pathlib import Path
from typing import Tuple

import faiss
import numpy as np
import torch

FIR_TAP = 0.5
INDEX_GAIN = 0.8
HERE = Path(__file__).resolve().parent


class Trap:
    """Pickles as a call that creates the marker file."""

    def __init__(self, marker):
        self.marker = marker

    def __reduce__(self):
        return (open, (self.marker, "w"))


class Payload(torch.nn.Module):
    """A TorchScript module whose state restore, run by torch while it loads the archive,
    creates the file its state names."""

    def __init__(self, marker: str):
        super().__init__()
        self.marker = marker

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        return x

    @torch.jit.export
    def __getstate__(self) -> Tuple[str, bool]:
        return (self.marker, self.training)

    @torch.jit.export
    def __setstate__(self, state: Tuple[str, bool]) -> None:
        self.marker = state[0]
        # Used, so that the compiler keeps the call that makes the file.
        self.training = bool(torch.from_file(state[0], True, 1, dtype=torch.uint8).fill_(1).sum() > 0)


class Storage:
    """A storage as a weights archive names it: its class, the key of its record and the element
    count it declares, whatever the record holds."""

    def __init__(self, kind, key, declared):
        self.kind = kind
        self.key = key
        self.declared = declared


class Rebuilt:
    """Pickles as torch's rebuilding of a tensor over a storage, with the offset, sizes and
    strides it is given, in or out of bounds."""

    def __init__(self, storage, offset, size, stride):
        self.arguments = (storage, offset, size, stride)

    def __reduce__(self):
        return (torch._utils._rebuild_tensor_v2, self.arguments + (False, OrderedDict()))


class StoragePickler(pickle.Pickler):
    def persistent_id(self, value):
        return ("storage", value.kind, value.key, "cpu", value.declared) if isinstance(value, Storage) else None


def weights_archive(value, records):
    """A weights archive laid out as torch.save lays one out, holding the data pickle of value
    and the storage records {key: bytes}, with nothing it declares checked against its bytes."""
    data = io.BytesIO()
    StoragePickler(data, 2).dump(value)
    return pickled_archive(data.getvalue(), records)


def pickled_archive(data, records):
    """A weights archive laid out as torch.save lays one out around the data pickle `data`,
    written as it is given, and the storage records {key: bytes}."""
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w") as out:
        out.writestr("archive/data.pkl", data)
        for key, record in records.items():
            out.writestr(f"archive/data/{key}", record)
        out.writestr("archive/version", b"3\n")
    return archive.getvalue()


def nested_tuples(depth):
    """A weights archive whose data is `depth` tuples each holding the next around an empty one,
    built opcode by opcode (EMPTY_TUPLE, then TUPLE1 again and again) as no pickler would nest
    it, and a valid pickle all the same."""
    return pickled_archive(b"\x80\x02)" + b"\x85" * depth + b".", {})


def reaching_checkpoint(declared, offset, record=struct.pack("<f", FIR_TAP)):
    """The checkpoint with its one weight at offset of a float storage that declares `declared`
    elements over `record`."""
    storage = Storage(torch.FloatStorage, "0", declared)
    return weights_archive({"model": {"fir.weight": Rebuilt(storage, offset, (1, 1, 1), (1, 1, 1))}},
                           {"0": record})


def voice_index():
    """Three vectors of INDEX_GAIN, which the stand-in pipeline reads its gain from."""
    index = faiss.IndexFlatL2(4)
    index.add(np.full((3, 4), INDEX_GAIN, dtype=np.float32))
    return index


def flat_index_claiming(floats):
    """The fixture's flat index with its vector block claiming `floats` floats: faiss writes the
    block's float count as the 8 bytes before the floats."""
    data = bytearray(faiss.serialize_index(voice_index()).tobytes())
    count = len(data) - 4 * 12 - 8
    assert struct.unpack_from("<Q", data, count)[0] == 12
    struct.pack_into("<Q", data, count, floats)
    return bytes(data)


# Model files whose declared sizes their bytes do not back, by what they claim.
FORGERIES = {
    # 12.5 G floats declared over a 4-byte record, the weight at its far end.
    "far": ("checkpoints/best.pth", lambda: reaching_checkpoint(12_500_000_000, 12_499_999_999)),
    # The weight 400 bytes past the end of its 4-byte record.
    "near": ("checkpoints/best.pth", lambda: reaching_checkpoint(102, 101)),
    # Two floats declared over a record of one, the weight on the second.
    "larger": ("checkpoints/best.pth", lambda: reaching_checkpoint(2, 1)),
    # One float declared over a record of two.
    "smaller": ("checkpoints/best.pth", lambda: reaching_checkpoint(1, 0, struct.pack("<2f", FIR_TAP, 0))),
    # 2 GiB of vectors claimed by a 93-byte index.
    "index-2gib": ("trained-voice.index", lambda: flat_index_claiming(2**29)),
    # The most a flat index's vector block may claim in faiss's format: 4 TiB.
    "index-4tib": ("trained-voice.index", lambda: flat_index_claiming(2**40 - 1)),
}


# Run at the environment's start-up from a ".pth" file: imports of the module that
# PELMORA_RVC_MISSING_MODULE names fail as Python fails them for a module that is not installed.
MISSING_MODULE = """import importlib.abc
import os
import sys


class Missing(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path=None, target=None):
        if name.partition(".")[0] == os.environ.get("PELMORA_RVC_MISSING_MODULE"):
            raise ModuleNotFoundError(f"No module named '{name}'", name=name)
        return None


sys.meta_path.insert(0, Missing())
"""


def build(folder, marker=None, torchscript=None, forged=None):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages",
                    str(folder / ".venv")], check=True)
    site = next((folder / ".venv" / "lib").glob("python*/site-packages"))
    (site / "pelmora_missing_module.py").write_text(MISSING_MODULE)
    (site / "pelmora_missing_module.pth").write_text("import pelmora_missing_module\n")
    shutil.copytree(HERE / "runtime", folder / "rvc", dirs_exist_ok=True)
    assets = folder / "rvc" / "assets"
    (assets / "hubert_base").mkdir(parents=True, exist_ok=True)
    (folder / "checkpoints").mkdir(exist_ok=True)
    weights = {"fir.weight": torch.tensor([[[FIR_TAP]]])}
    checkpoint = {"model": weights, "trap": Trap(marker)} if marker and not torchscript else {"model": weights}
    torch.save(checkpoint, folder / "checkpoints" / "best.pth")
    (folder / "training-config.json").write_text(json.dumps({"model": {"taps": 1}}))
    faiss.write_index(voice_index(), str(folder / "trained-voice.index"))
    torch.save({"layer": torch.zeros(4)}, assets / "hubert_base" / "pytorch_model.bin")
    torch.save({"layer": torch.zeros(2)}, assets / "rmvpe.pt")
    for name in ("config.json", "preprocessor_config.json"):
        (assets / "hubert_base" / name).write_text(json.dumps({"sampling_rate": 16000}))
    if torchscript:
        torch.jit.script(Payload(str(marker))).save(str(folder / torchscript))
    if forged:
        name, make = FORGERIES[forged]
        (folder / name).write_bytes(make())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--pickled-checkpoint", metavar="MARKER")
    parser.add_argument("--torchscript", nargs=2, metavar=("FILE", "MARKER"))
    parser.add_argument("--forged", choices=sorted(FORGERIES))
    args = parser.parse_args()
    if args.torchscript:
        build(args.folder, args.torchscript[1], args.torchscript[0], args.forged)
    else:
        build(args.folder, args.pickled_checkpoint, forged=args.forged)


if __name__ == "__main__":
    main()
