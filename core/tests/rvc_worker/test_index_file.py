"""The check of the voice index made before faiss reads it: faiss 1.7 allocates what an index's
counts claim before it finds the file too short, so a count the file's bytes do not back is
refused without anything allocated for it."""

import struct
import sys
import tracemalloc
from pathlib import Path

import faiss
import numpy as np
import pytest

import rvc_worker as worker

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "rvc_fixture"))
import make_model_folder  # noqa: E402

D = 4
HEADER = 4 + 4 + 8 + 8 + 8 + 1 + 4  # kind, dimension, vector count, two unused counts, trained, metric
TOTAL = 8  # where the header's vector count starts
QUANTISER = HEADER + 8 + 8  # after the list count and the probe count


def written(index):
    return bytearray(faiss.serialize_index(index).tobytes())


def flat(metric=faiss.METRIC_L2, vectors=3):
    index = faiss.IndexFlat(D, metric)
    index.add(np.arange(vectors * D, dtype=np.float32).reshape(vectors, D))
    return written(index)


def ivf(lists=4, vectors=10, metric=faiss.METRIC_L2, direct_map=False):
    """An inverted-file index of full vectors, as a voice model's trainer makes one."""
    points = np.random.default_rng(7).random((40 * lists, D), dtype=np.float32)
    index = faiss.index_factory(D, f"IVF{lists},Flat", metric)
    index.train(points)
    index.add(points[:vectors])
    if direct_map:
        index.make_direct_map()
    return written(index)


def put(data, offset, form, value):
    struct.pack_into(form, data, offset, value)
    return data


def lists_at(data):
    """Where the inverted lists start: their four-byte tag."""
    return data.index(b"ilar")


def with_sizes(data, change):
    """The index with its first list's size and its vector count both raised by change."""
    sizes = lists_at(data) + 4 + 8 + 8 + 4 + 8
    put(data, sizes, "<Q", struct.unpack_from("<Q", data, sizes)[0] + change)
    return put(data, TOTAL, "<q", struct.unpack_from("<q", data, TOTAL)[0] + change)


def sparse_entry(data, list_number):
    """A sparse index (few vectors over many lists) whose first size entry names list_number."""
    return put(data, data.index(b"sprs") + 4 + 8, "<Q", list_number)


def lists_elsewhere(data):
    return data[:lists_at(data)] + b"il00"


ACCEPTED = [
    ("a flat L2 index", lambda: flat()),
    ("a flat inner-product index", lambda: flat(faiss.METRIC_INNER_PRODUCT)),
    ("a flat index whose metric carries an argument", lambda: flat(faiss.METRIC_L1)),
    ("an empty flat index", lambda: flat(vectors=0)),
    ("an inverted-file index, every list sized", lambda: ivf()),
    ("an inverted-file index, sizes of its few filled lists", lambda: ivf(lists=16, vectors=3)),
    ("an inverted-file inner-product index", lambda: ivf(metric=faiss.METRIC_INNER_PRODUCT)),
    ("the test model's index", lambda: written(make_model_folder.voice_index())),
]
REFUSED = [
    ("a 93-byte flat index claiming 2 GiB of vectors", lambda: make_model_folder.FORGERIES["index-2gib"][1]()),
    ("a flat index claiming 4 TiB of vectors", lambda: make_model_folder.FORGERIES["index-4tib"][1]()),
    ("a flat index claiming more vectors than its block", lambda: put(flat(), TOTAL, "<q", 2**40)),
    ("a list claiming a GiB more vectors than the file", lambda: with_sizes(ivf(), 2**30)),
    ("a vector count beyond what the lists hold", lambda: put(ivf(), TOTAL, "<q", 2**40)),
    ("a list count beyond the quantiser's", lambda: put(ivf(), HEADER, "<Q", 2**40)),
    ("a quantiser that is not flat", lambda: put(ivf(), QUANTISER, "4s", b"IwFl")),
    ("a direct map claiming 2**37 entries", lambda: put(ivf(), lists_at(ivf()) - 8, "<Q", 2**37)),
    ("a direct map", lambda: ivf(direct_map=True)),
    ("sparse list sizes claiming a GiB of entries",
     lambda: put(ivf(lists=16, vectors=3), ivf(lists=16, vectors=3).index(b"sprs") + 4, "<Q", 2**27)),
    ("a size for a list past the last", lambda: sparse_entry(ivf(lists=16, vectors=3), 16)),
    ("lists of a code size that is not the vectors'",
     lambda: put(ivf(), lists_at(ivf()) + 4 + 8, "<Q", D * 4 * 2**30)),
    ("lists kept outside the file", lambda: lists_elsewhere(ivf())),
    ("an index of a kind it cannot check", lambda: written(faiss.IndexHNSWFlat(D, 8))),
    ("a flat index cut short", lambda: flat()[:-1]),
    ("bytes after the index", lambda: flat() + b"\0"),
    ("an empty file", lambda: b""),
]


@pytest.mark.parametrize("make", [case[1] for case in ACCEPTED], ids=[case[0] for case in ACCEPTED])
def test_indexes_a_voice_uses_pass_and_faiss_reads_them(make, tmp_path):
    path = tmp_path / "trained-voice.index"
    path.write_bytes(make())
    worker.index_file(path)
    index = faiss.read_index(str(path))
    assert index.reconstruct_n(0, index.ntotal).shape == (index.ntotal, D)


@pytest.mark.parametrize("make", [case[1] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_an_index_declaring_more_than_it_holds_is_refused_without_allocating_for_it(make, tmp_path):
    path = tmp_path / "trained-voice.index"
    path.write_bytes(make())
    tracemalloc.start()
    try:
        with pytest.raises(worker.ModelFileRefused):
            worker.index_file(path)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    # Every index here is a few kilobytes long.
    assert peak < 2**20
