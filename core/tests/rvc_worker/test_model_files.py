"""The check that a model file is a plain weights archive, made before any torch call reads it:
nothing in a refused file is unpickled or run."""

import io
import pickle
import struct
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


def forged(*tensors, records=None):
    """A weights archive of the given (declared elements, offset, sizes, strides) tensors over one
    float storage "0" whose record holds four floats, unless records says otherwise."""
    return make_model_folder.weights_archive(
        {f"w{i}": make_model_folder.Rebuilt(make_model_folder.Storage(torch.FloatStorage, "0", declared), *extent)
         for i, (declared, *extent) in enumerate(tensors)},
        {"0": struct.pack("<4f", 1, 2, 3, 4)} if records is None else records)


class Called:
    """Pickles as a call of whatever it is given."""

    def __init__(self, *reduced):
        self.reduced = reduced

    def __reduce__(self):
        return self.reduced


def tensor_state_set():
    """A tensor rebuilt inside its storage whose state then sets it past the end, as torch's
    weights-only loader applies a tensor's state with set_()."""
    storage = make_model_folder.Storage(torch.FloatStorage, "0", 4)
    tensor = Called(torch._utils._rebuild_tensor_v2, (storage, 0, (1,), (1,), False, OrderedDict()),
                    (storage, 100, (1,), (1,)))
    return make_model_folder.weights_archive({"w": tensor}, {"0": struct.pack("<4f", 1, 2, 3, 4)})


def pickled(opcodes):
    """A weights archive around a data pickle of protocol 2 made of the given opcodes."""
    return make_model_folder.pickled_archive(b"\x80\x02" + opcodes + b".", {})


def nested_dicts(depth):
    data = {"w": torch.zeros(1)}
    for _ in range(depth - 1):
        data = {"inner": data}
    return data


def forgery(name):
    return lambda _: make_model_folder.FORGERIES[name][1]()


WEIGHTS = OrderedDict(weight=torch.zeros(2, 3), half=torch.ones(4, dtype=torch.float16),
                      steps=torch.arange(3), mask=torch.zeros(2, dtype=torch.bool))
GRID = torch.arange(12.0).reshape(3, 4)
MILLION = 10**6
DTYPES = (torch.float32, torch.float64, torch.float16, torch.bfloat16, torch.int64, torch.int32, torch.int16,
          torch.int8, torch.uint8, torch.bool, torch.complex64, torch.complex128)
PLAIN = [
    ("a state dictionary", lambda _: saved(WEIGHTS)),
    ("nested plain data and parameters",
     lambda _: saved({"model": {"fir.weight": torch.nn.Parameter(torch.zeros(1, 1, 1))}, "config": [1, 2.5, "v2"],
                      "sr": "40k", "info": None})),
    ("a module's state dictionary with its metadata", lambda _: saved(torch.nn.Conv1d(2, 3, 5).state_dict())),
    ("every storage type", lambda _: saved({str(dtype): torch.ones(3, dtype=dtype) for dtype in DTYPES})),
    ("tensors sharing a storage: whole, transposed, a row, the last element, a scalar",
     lambda _: saved({"grid": GRID, "turned": GRID.t(), "row": GRID[2], "last": GRID.view(-1)[11:],
                      "scalar": GRID[2, 3]})),
    ("zero-element tensors, one at its storage's very end",
     lambda _: saved({"none": torch.zeros(0), "flat": torch.zeros(3, 0), "after": GRID.view(-1)[12:]})),
    ("a weight on the last element of its storage", lambda _: forged((4, 3, (1, 1, 1), (1, 1, 1)))),
    ("a tensor inside dictionaries fifty deep", lambda _: saved(nested_dicts(50))),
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
    ("12.5 G floats declared over a 4-byte record, a weight at the far end", forgery("far")),
    ("a weight 400 bytes past its record", forgery("near")),
    ("a storage declared larger than its record", forgery("larger")),
    ("a storage declared smaller than its record", forgery("smaller")),
    ("a weight one element past its storage", lambda _: forged((4, 4, (1,), (1,)))),
    ("sizes reaching past the storage", lambda _: forged((4, 0, (5,), (1,)))),
    ("a stride stepping past the storage", lambda _: forged((4, 0, (2, 2), (3, 1)))),
    ("a negative offset", lambda _: forged((4, -1, (1,), (1,)))),
    ("a negative stride", lambda _: forged((4, 3, (2,), (-1,)))),
    ("a negative size", lambda _: forged((4, 0, (-1,), (1,)))),
    ("more sizes than strides", lambda _: forged((4, 0, (1, 1), (1,)))),
    ("sizes that are not a tuple", lambda _: forged((4, 0, [1], (1,)))),
    ("an offset that is not a whole number", lambda _: forged((4, 0.0, (1,), (1,)))),
    ("more elements than torch can count, all on one",
     lambda _: forged((4, 0, (2**32, 2**32), (0, 0)))),
    ("a zero-element tensor past its storage", lambda _: forged((4, 5, (0,), (1,)))),
    ("a storage with no record", lambda _: forged((4, 0, (1,), (1,)), records={})),
    ("one record declared as two storages",
     lambda _: make_model_folder.weights_archive(
         {"a": make_model_folder.Rebuilt(make_model_folder.Storage(torch.DoubleStorage, "0", 2), 0, (1,), (1,)),
          "b": make_model_folder.Rebuilt(make_model_folder.Storage(torch.FloatStorage, "0", 4), 3, (1,), (1,))},
         {"0": struct.pack("<4f", 1, 2, 3, 4)})),
    ("a quantised storage",
     lambda _: make_model_folder.weights_archive(
         {"q": make_model_folder.Rebuilt(make_model_folder.Storage(torch.QUInt4x2Storage, "0", 16), 0, (1,), (1,))},
         {"0": bytes(16)})),
    ("a storage class called to allocate",
     lambda _: make_model_folder.weights_archive({"big": Called(torch.FloatStorage, (2**40,))}, {})),
    ("a tensor's state setting it past its storage", lambda _: tensor_state_set()),
    ("tuples nested a million deep", lambda _: make_model_folder.nested_tuples(MILLION)),
    ("tuples nested a million deep between marks", lambda _: pickled(b"(" * MILLION + b")" + b"t" * MILLION)),
    ("lists nested a million deep", lambda _: pickled(b"]" * (MILLION + 1) + b"a" * MILLION)),
    ("a million lists and marks left open", lambda _: pickled(b"](" * MILLION)),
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
    for source in (path, io.BytesIO(path.read_bytes())):
        with pytest.raises(worker.ModelFileRefused) as refused:
            worker.weights_archive(source)
        # Refused for what the file holds, not for the check running out of its own stack.
        assert not isinstance(refused.value.__cause__, RecursionError)
    assert not marker.exists()

