"""The worker's region cache and assembly, with a fake inference in place of the runtime."""

import json
import os
import time

import numpy as np
import pytest
from scipy.signal import resample_poly

import rvc_worker as worker

RATE = 16000
IDENTITY = "identity"


class FakeInfer:
    """Converts a 16 kHz chunk to 40 kHz at half level and counts its calls."""

    def __init__(self, transform=None):
        self.calls = []
        self.transform = transform

    def __call__(self, chunk):
        self.calls.append(chunk.copy())
        out = resample_poly(chunk.astype(np.float64), 5, 2) * 0.5
        return self.transform(out) if self.transform else out


def voice(seconds, rate=RATE, silent_spans=()):
    t = np.arange(int(seconds * rate)) / rate
    samples = (0.3 * np.sin(2 * np.pi * 220 * t)).astype(np.float32)
    for start, end in silent_spans:
        samples[int(start * rate):int(end * rate)] = 0
    return samples


def render(samples, cache, infer, hints=None, rate=RATE):
    return worker.render_regions(samples, rate, cache, IDENTITY, hints or {}, infer)


def test_short_recording_is_one_region(tmp_path):
    infer = FakeInfer()
    out, report = render(voice(2.4), tmp_path, infer)
    assert report["total"] == 1 and report["rendered"] == 1
    region = report["regions"][0]
    assert (region["start"], region["end"]) == (0.0, 2.4)
    assert len(out) == int(2.4 * RATE) and out.dtype == np.float32
    # The fake halves the level; away from the edges the assembly keeps that exactly enough.
    middle = slice(RATE // 2, -RATE // 2)
    assert np.max(np.abs(out[middle] - voice(2.4)[middle] * 0.5)) < 1e-3


def test_second_run_reuses_every_region_without_a_call(tmp_path):
    samples = voice(9)
    first_out, first = render(samples, tmp_path, FakeInfer())
    infer = FakeInfer()
    second_out, second = render(samples, tmp_path, infer)
    assert first["rendered"] == first["total"] > 3
    assert second["reused"] == second["total"] and infer.calls == []
    assert np.array_equal(first_out, second_out)


def test_moved_marker_keeps_the_cuts(tmp_path):
    samples = voice(9)
    _, first = render(samples, tmp_path, FakeInfer(), {"layoutKey": "v1", "markers": [3.9]})
    infer = FakeInfer()
    _, second = render(samples, tmp_path, infer, {"layoutKey": "v1", "markers": [4.2], "chords": [6.1]})
    assert [r["start"] for r in second["regions"]] == [r["start"] for r in first["regions"]]
    assert second["reused"] == second["total"] and infer.calls == []


@pytest.mark.parametrize("damage", ["not json", "[0, 9]", "[0, 2, 4, 6, 8]", "[0, 2, NaN, 6, 9]"],
                         ids=["not JSON", "a cell over 3.5 s", "short of the end", "not a number"])
def test_a_damaged_layout_is_made_again_with_the_same_cuts(tmp_path, damage):
    samples = voice(9)
    _, first = render(samples, tmp_path, FakeInfer(), {"layoutKey": "v"})
    (layout_file,) = (tmp_path / "layouts").glob("*.json")
    cuts = json.loads(layout_file.read_text())
    layout_file.write_text(damage)
    infer = FakeInfer()
    _, second = render(samples, tmp_path, infer, {"layoutKey": "v"})
    assert [r["start"] for r in second["regions"]] == [r["start"] for r in first["regions"]]
    assert second["reused"] == second["total"] and infer.calls == []
    assert json.loads(layout_file.read_text()) == cuts


def test_changed_cell_rerenders_it_and_its_context_neighbours_only(tmp_path):
    samples = voice(12)
    _, first = render(samples, tmp_path, FakeInfer(), {"layoutKey": "v"})
    edited = samples.copy()
    edited[int(6.9 * RATE):int(7.1 * RATE)] *= 0.5
    infer = FakeInfer()
    _, second = render(edited, tmp_path, infer, {"layoutKey": "v"})
    changed = [i for i, r in enumerate(second["regions"]) if not r["cached"]]
    touching = [i for i, r in enumerate(second["regions"]) if r["contextStart"] < 7.1 and r["contextEnd"] > 6.9]
    assert changed == touching
    assert 0 < len(changed) < second["total"] and len(infer.calls) == len(changed)


def test_silent_cells_are_never_sent(tmp_path):
    samples = voice(14, silent_spans=[(0, 14)])
    samples[: 2 * RATE] = voice(2)
    infer = FakeInfer()
    _, report = render(samples, tmp_path, infer)
    assert report["silent"] > 0
    assert report["silent"] + report["rendered"] == report["total"]
    assert all(np.any(chunk) for chunk in infer.calls)
    assert len(infer.calls) == report["rendered"]


def test_ten_minutes_of_native_harmony_at_most(tmp_path):
    # Silence at the lowest rate: the whole recording is assembled without a single call.
    rate = 8000
    infer = FakeInfer()
    out, report = render(np.zeros(rate * 600, np.float32), tmp_path / "full", infer, rate=rate)
    assert len(out) == rate * 600 and report["silent"] == report["total"] and infer.calls == []
    with pytest.raises(ValueError) as refused:
        render(np.zeros(rate * 600 + 1, np.float32), tmp_path / "over", infer, rate=rate)
    assert str(refused.value) == "Invalid native harmony."


def test_neighbouring_regions_crossfade_linearly_over_their_overlap(tmp_path):
    # Each region converts to a level of its own, so the weights of the blend show.
    levels = iter(np.arange(1, 10) / 10)
    out, report = render(voice(7), tmp_path, FakeInfer(lambda converted: np.full_like(converted, next(levels))))
    regions = report["regions"]
    assert len(regions) == 4
    for k, region in enumerate(regions):
        middle = round((region["start"] + region["end"]) / 2 * RATE)
        assert out[middle] == pytest.approx((k + 1) / 10, abs=1e-4)
    for k, (left, right) in enumerate(zip(regions, regions[1:])):
        start, end = right["start"], left["end"]
        assert end - start == pytest.approx(2 * worker.OVERLAP)
        at = np.arange(round((start + 0.01) * RATE), round((end - 0.01) * RATE))
        share = (at / RATE - start) / (end - start)
        expected = (k + 1) / 10 * (1 - share) + (k + 2) / 10 * share
        assert np.max(np.abs(out[at] - expected)) < 1e-3


@pytest.mark.parametrize("transform", [
    lambda out: out[:1000],
    lambda out: np.where(np.arange(len(out)) == 70000, np.nan, out),
    lambda out: out * 10,
])
def test_short_nan_or_loud_output_fails_the_region(tmp_path, transform):
    with pytest.raises(ValueError) as failed:
        render(voice(3), tmp_path, FakeInfer(transform))
    assert str(failed.value) == "RVC returned an incomplete or invalid region."


def rewrite_first_chunk(cache, write):
    chunk_files = sorted((cache / "chunks").glob("*.npz"))
    write(chunk_files[0])
    return chunk_files[0]


def resave(path, change, own_checksum):
    """Writes the region again with its output changed, under its own checksum or the stored one."""
    with np.load(path, allow_pickle=False) as archive:
        chunk, output, checksum = archive["input"], change(archive["output"]), archive["checksum"]
    with open(path, "wb") as out:
        np.savez(out, input=chunk, output=output,
                 checksum=np.array(worker.digest(output.tobytes())) if own_checksum else checksum)


@pytest.mark.parametrize("damage", [
    lambda path: path.write_bytes(path.read_bytes()[:100]),
    lambda path: np.savez(open(path, "wb"), input=np.array([object()]), output=np.zeros(3), checksum=np.array("x")),
    lambda path: resave(path, lambda output: output * 0.5, own_checksum=False),
    lambda path: resave(path, lambda output: output[:-1], own_checksum=True),
    lambda path: resave(path, lambda output: np.where(np.arange(len(output)) == 10, np.nan, output), own_checksum=True),
], ids=["cut short", "pickled", "samples changed under the checksum", "a sample short", "not a number"])
def test_damaged_pickled_or_corrupted_region_is_a_miss(tmp_path, damage):
    samples = voice(2)
    render(samples, tmp_path, FakeInfer())
    damaged = rewrite_first_chunk(tmp_path, damage)
    infer = FakeInfer()
    _, report = render(samples, tmp_path, infer)
    assert report["rendered"] == 1 and len(infer.calls) == 1
    with np.load(damaged, allow_pickle=False) as archive:
        assert archive["input"].dtype == np.float32


def test_trim_cache_removes_oldest_others_partials_and_extra_layouts(tmp_path):
    chunks = tmp_path / "chunks"
    layouts = tmp_path / "layouts"
    chunks.mkdir()
    layouts.mkdir()
    now = time.time()
    for n, name in enumerate(["old", "mid", "current", "new"]):
        path = chunks / (name + ".npz")
        path.write_bytes(b"x" * 100)
        os.utime(path, (now - 100 + n, now - 100 + n))
    for name, age in [("stale.partial", 3700), ("fresh.partial", 10)]:
        (chunks / name).write_bytes(b"")
        os.utime(chunks / name, (now - age, now - age))
    for n in range(130):
        path = layouts / f"{n}.json"
        path.write_text("[]")
        os.utime(path, (now - 1000 + n, now - 1000 + n))
    worker.trim_cache(tmp_path, {"current"}, cache_bytes=250)
    assert sorted(p.name for p in chunks.iterdir()) == ["current.npz", "fresh.partial", "new.npz"]
    remaining = sorted(int(p.stem) for p in layouts.iterdir())
    assert remaining == list(range(2, 130))


@pytest.mark.parametrize("x, expected", [(0.5, 0), (1.5, 2), (2.5, 2), (-0.5, 0), (-1.5, -2), (2.51, 3)])
def test_near_rounds_halves_to_even(x, expected):
    assert worker.near(x) == expected


def test_three_channels_refused_and_stereo_mixed(tmp_path):
    import soundfile
    setup = {"model": "m", "algorithm": "a", "cache": str(tmp_path / "cache")}
    stereo = np.stack([voice(2), voice(2) * 0.5], axis=1)
    soundfile.write(tmp_path / "in2.wav", stereo, RATE, subtype="FLOAT")
    soundfile.write(tmp_path / "in3.wav", np.zeros((RATE, 3), np.float32), RATE, subtype="FLOAT")

    class Fake:
        infer = FakeInfer()

    worker.convert(setup, Fake, str(tmp_path / "in2.wav"), str(tmp_path / "out2.wav"))
    mixed = Fake.infer.calls[0]
    expected = voice(2) * 0.75
    assert np.max(np.abs(mixed[: len(expected)] - expected)) < 1e-6
    out, rate = soundfile.read(tmp_path / "out2.wav")
    assert rate == RATE and out.ndim == 1 and soundfile.info(tmp_path / "out2.wav").subtype == "PCM_24"
    report = json.loads((tmp_path / "out2.report.json").read_text())
    assert report["total"] == 1 and "elapsedSeconds" in report
    with pytest.raises(ValueError) as refused:
        worker.convert(setup, Fake, str(tmp_path / "in3.wav"), str(tmp_path / "out3.wav"))
    assert str(refused.value) == "Native harmony must be mono or stereo."
