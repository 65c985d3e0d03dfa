"""Builds a local voice-conversion model folder for the tests, run with Debian's python3: a
virtual environment on the system's packages, the stand-in runtime beside this script, model
files saved with torch and a real faiss index. Its known transform is FIR_TAP x INDEX_GAIN.

    make_model_folder.py FOLDER [--pickled-checkpoint MARKER] [--torchscript FILE MARKER]

With --pickled-checkpoint the checkpoint holds a callable that would create MARKER if it ever
ran; with --torchscript the model file FILE (relative to the folder) is a TorchScript archive
whose loading creates MARKER. While PELMORA_RVC_MISSING_MODULE names a module, the environment
cannot import it (nor anything inside it), as one where it was never installed."""

import argparse
import json
import shutil
import subprocess
import sys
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


def build(folder, marker=None, torchscript=None):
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
    index = faiss.IndexFlatL2(4)
    index.add(np.full((3, 4), INDEX_GAIN, dtype=np.float32))
    faiss.write_index(index, str(folder / "trained-voice.index"))
    torch.save({"layer": torch.zeros(4)}, assets / "hubert_base" / "pytorch_model.bin")
    torch.save({"layer": torch.zeros(2)}, assets / "rmvpe.pt")
    for name in ("config.json", "preprocessor_config.json"):
        (assets / "hubert_base" / name).write_text(json.dumps({"sampling_rate": 16000}))
    if torchscript:
        torch.jit.script(Payload(str(marker))).save(str(folder / torchscript))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--pickled-checkpoint", metavar="MARKER")
    parser.add_argument("--torchscript", nargs=2, metavar=("FILE", "MARKER"))
    args = parser.parse_args()
    if args.torchscript:
        build(args.folder, args.torchscript[1], args.torchscript[0])
    else:
        build(args.folder, args.pickled_checkpoint)


if __name__ == "__main__":
    main()
