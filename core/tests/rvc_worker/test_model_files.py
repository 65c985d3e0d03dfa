"""The check that a model file is a plain weights archive, made before any torch call reads it:
nothing in a refused file is unpickled or run."""

import io
import pickle
import sys
import zipfile
from collections import OrderedDict
from pathlib import Path

import pytest
import torch

import rvc_worker as worker

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "rvc_fixture"))
import make_model_folder  # noqa: E402


def saved(value, **options):
    buffer = io.BytesIO()
    torch.save(value, buffer, **options)
    return buffer.getvalue()


def archive(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as out:
        for name, data in entries:
            out.writestr(name, data)
    return buffer.getvalue()


def torchscript(marker):
    buffer = io.BytesIO()
    torch.jit.save(torch.jit.script(make_model_folder.Payload(str(marker))), buffer)
    return buffer.getvalue()


WEIGHTS = OrderedDict(weight=torch.zeros(2, 3), half=torch.ones(4, dtype=torch.float16),
                      steps=torch.arange(3), mask=torch.zeros(2, dtype=torch.bool))
PLAIN = [
    ("a state dictionary", lambda _: saved(WEIGHTS)),
    ("nested plain data and parameters",
     lambda _: saved({"model": {"fir.weight": torch.nn.Parameter(torch.zeros(1, 1, 1))}, "config": [1, 2.5, "v2"],
                      "sr": "40k", "info": None})),
]
REFUSED = [
    ("a TorchScript archive", torchscript),
    ("code without constants", lambda marker: archive([("m/data.pkl", saved(WEIGHTS)), ("m/code/__torch__.py", b"")])),
    ("constants without code", lambda marker: archive([("m/data.pkl", pickle.dumps({}, 2)),
                                                        ("m/constants.pkl", pickle.dumps((), 2))])),
    ("a pickled callable", lambda marker: saved({"trap": make_model_folder.Trap(str(marker))})),
    ("a global by a stacked name", lambda _: saved(WEIGHTS, pickle_protocol=4)),
    ("the legacy format", lambda _: saved(WEIGHTS, _use_new_zipfile_serialization=False)),
    ("no data pickle", lambda _: archive([("m/version", b"3")])),
    ("two folders", lambda _: archive([("m/data.pkl", pickle.dumps({}, 2)), ("n/data.pkl", pickle.dumps({}, 2))])),
    ("a damaged pickle", lambda _: archive([("m/data.pkl", pickle.dumps({"a": 1}, 2)[:-3])])),
    ("not an archive", lambda _: b"\x80\x02}q\x00."),
]


@pytest.mark.parametrize("make", [case[1] for case in PLAIN], ids=[case[0] for case in PLAIN])
def test_plain_weights_pass(make, tmp_path):
    path = tmp_path / "model.pth"
    path.write_bytes(make(tmp_path / "marker"))
    worker.weights_archive(path)
    worker.weights_archive(io.BytesIO(path.read_bytes()))


@pytest.mark.parametrize("make", [case[1] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_anything_else_is_refused_without_running(make, tmp_path):
    marker = tmp_path / "marker"
    path = tmp_path / "model.pth"
    path.write_bytes(make(marker))
    with pytest.raises(worker.ModelFileRefused):
        worker.weights_archive(path)
    with pytest.raises(worker.ModelFileRefused):
        worker.weights_archive(io.BytesIO(path.read_bytes()))
    assert not marker.exists()

