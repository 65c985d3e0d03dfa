"""The worker script as the core runs it: a process on the test model folder, one JSON line per
job in, protocol lines out."""

import contextlib
import json
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest
import soundfile

from conftest import RESOURCES

FIXTURE = Path(__file__).resolve().parents[1] / "rvc_fixture"
sys.path.insert(0, str(FIXTURE))
import make_model_folder  # noqa: E402

RATE = 16000
TIMEOUT = 60


@pytest.fixture(scope="module")
def model(tmp_path_factory):
    folder = tmp_path_factory.mktemp("model")
    make_model_folder.build(folder)
    return folder


class Worker:
    def __init__(self, model, work, script=RESOURCES / "rvc_worker.py"):
        self.work = work
        self.log = work / "standin.log"
        (work / "setup.json").write_text(json.dumps({"root": str(model)}))
        shutil.copy(script, work / "worker.py")
        env = dict(os.environ, PELMORA_RVC_STANDIN_LOG=str(self.log))
        self.process = subprocess.Popen(
            [str(model / ".venv" / "bin" / "python"), str(work / "worker.py"), "--server", "--setup",
             str(work / "setup.json")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(work / "worker.log", "w"), text=True, env=env)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def job(self, job_id, samples, cache="cache", hints=None, channels=None):
        source = self.work / f"{job_id}.wav"
        soundfile.write(source, samples if channels is None else channels, RATE, subtype="FLOAT")
        self.send(json.dumps({"id": job_id, "input": str(source), "output": str(self.work / f"{job_id}.out.wav"),
                              "setup": {"model": "rvc1-test", "algorithm": "runtime", "cache": str(self.work / cache),
                                        "hints": hints or {}}}))
        lines = []
        while True:
            line = json.loads(self.process.stdout.readline())
            lines.append(line)
            if "complete" in line or "error" in line:
                return lines

    def output(self, job_id):
        return (self.work / f"{job_id}.out.wav").read_bytes()

    def calls(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()] if self.log.exists() else []

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(TIMEOUT)


@contextlib.contextmanager
def worker_on_built_folder(tmp_path, **options):
    """A worker on a model folder of its own, built with make_model_folder's options."""
    make_model_folder.build(tmp_path / "model", **options)
    work = tmp_path / "work"
    work.mkdir()
    running = Worker(tmp_path / "model", work)
    try:
        yield running
    finally:
        running.close()


@pytest.fixture
def worker(model, tmp_path):
    running = Worker(model, tmp_path)
    yield running
    running.close()


def voice(seconds):
    t = np.arange(int(seconds * RATE)) / RATE
    return (0.3 * np.sin(2 * np.pi * 220 * t)).astype(np.float32)


def test_progress_then_complete_with_the_stand_in_transform(worker, model):
    lines = worker.job("a", voice(5))
    assert [list(line) for line in lines[:-1]] == [["id", "progress"]] * (len(lines) - 1)
    assert lines[-1]["id"] == "a" and lines[-1]["complete"] is True
    assert lines[-2]["progress"] == {"total": 3, "reused": 0, "rendered": 3, "silent": 0, "done": 3}
    out, rate = soundfile.read(worker.work / "a.out.wav")
    assert rate == RATE and soundfile.info(worker.work / "a.out.wav").subtype == "PCM_24"
    expected = voice(5) * make_model_folder.FIR_TAP * make_model_folder.INDEX_GAIN
    assert np.max(np.abs(out[RATE:-RATE] - expected[RATE:-RATE])) < 2e-3
    calls = worker.calls()
    assert {call["cwd"] for call in calls} == {str(model / "rvc")}
    assert {call["rmvpe_root"] for call in calls} == {str(model / "rvc" / "assets")}
    assert {call["threads"] for call in calls} == {"1"}
    assert json.loads((worker.work / "a.out.report.json").read_text())["rendered"] == 3


def test_index_read_once_and_regions_reused_within_the_process(worker):
    worker.job("a", voice(5))
    lines = worker.job("b", voice(5))
    assert lines[-1]["report"]["reused"] == 3
    calls = worker.calls()
    assert len(calls) == 3 and len({call["index"] for call in calls}) == 1


def test_an_error_line_then_the_next_job_is_served(worker):
    lines = worker.job("bad", None, channels=np.zeros((RATE, 3), np.float32))
    assert lines == [{"id": "bad", "error": "Local RVC region rendering failed."}]
    assert "ValueError: Native harmony must be mono or stereo." in (worker.work / "worker.log").read_text().splitlines()
    assert worker.job("good", voice(1))[-1]["complete"] is True


def test_a_line_that_is_not_json_ends_the_process(worker):
    worker.send("not json")
    assert worker.process.wait(TIMEOUT) != 0
    assert worker.process.stdout.read() == ""


def test_identical_bytes_with_an_emptied_cache(worker):
    worker.job("first", voice(5))
    shutil.rmtree(worker.work / "cache")
    lines = worker.job("again", voice(5))
    assert lines[-1]["report"]["rendered"] == 3
    assert worker.output("first") == worker.output("again")


def test_idle_exit(model, tmp_path):
    text = (RESOURCES / "rvc_worker.py").read_text()
    assert "\nIDLE_SECONDS = 300\n" in text
    script = tmp_path / "short.py"
    script.write_text(text.replace("\nIDLE_SECONDS = 300\n", "\nIDLE_SECONDS = 0.5\n"))
    idle = Worker(model, tmp_path, script)
    try:
        assert idle.process.wait(TIMEOUT) == 0
    finally:
        idle.close()


@pytest.mark.parametrize("torchscript", [None, "checkpoints/best.pth", "rvc/assets/rmvpe.pt",
                                         "rvc/assets/hubert_base/pytorch_model.bin"],
                         ids=["pickled callable checkpoint", "TorchScript checkpoint", "TorchScript pitch model",
                              "TorchScript feature model"])
def test_a_model_file_carrying_code_is_refused_and_never_runs(torchscript, tmp_path):
    marker = tmp_path / "marker"
    with worker_on_built_folder(tmp_path, marker=str(marker), torchscript=torchscript) as trapped:
        lines = trapped.job("a", voice(1))
        assert lines == [{"id": "a", "error": "Local RVC region rendering failed.", "reason": "model-file"}]
        assert not marker.exists()
        if torchscript:
            log = (trapped.work / "worker.log").read_text().splitlines()
            assert any(line.endswith(f"{torchscript}: a TorchScript archive") for line in log)


def peak_memory(process):
    """The most memory the process has held at once, in bytes."""
    status = Path(f"/proc/{process.pid}/status").read_text()
    return next(int(line.split()[1]) * 1024 for line in status.splitlines() if line.startswith("VmHWM:"))


@pytest.mark.parametrize("forged", sorted(make_model_folder.FORGERIES))
def test_a_model_file_declaring_more_than_its_bytes_is_refused_and_the_worker_lives(forged, tmp_path):
    with worker_on_built_folder(tmp_path, forged=forged) as refused:
        lines = refused.job("a", voice(1))
        assert lines == [{"id": "a", "error": "Local RVC region rendering failed.", "reason": "model-file"}]
        assert refused.process.poll() is None
        # Nothing was allocated for a claim, the largest of them 4 TiB.
        assert peak_memory(refused.process) < 2**30


def test_a_runtime_mapping_more_than_any_voice_needs_fails_its_job_not_the_machine(model, tmp_path, monkeypatch):
    # 12 GiB: several times what a real voice needs, and mapped untouched, so that the machine
    # would grant it to a worker with no bound.
    monkeypatch.setenv("PELMORA_RVC_STANDIN_MAP", str(12 * 2**30))
    bounded = Worker(model, tmp_path)
    try:
        assert bounded.job("a", voice(1)) == [{"id": "a", "error": "Local RVC region rendering failed."}]
        assert "MemoryError" in (tmp_path / "worker.log").read_text()
        assert bounded.process.poll() is None
    finally:
        bounded.close()


def bounded_job(worker, job_id, samples):
    """The worker's answer to a job, or a failure should none come within TIMEOUT: a worker that
    waits on a model file would otherwise hold the test for ever."""
    answered = []
    reader = threading.Thread(target=lambda: answered.append(worker.job(job_id, samples)), daemon=True)
    reader.start()
    reader.join(TIMEOUT)
    assert answered, f"no answer to job {job_id} within {TIMEOUT} s"
    return answered[0]


def link_to_zero(path):
    path.symlink_to("/dev/zero")


def sparse_20_gib(path):
    path.touch()
    os.truncate(path, 20 * 2**30)


def nested_a_million_deep(path):
    path.write_bytes(make_model_folder.nested_tuples(10**6))


MODEL_FILES = ("checkpoints/best.pth", "rvc/assets/rmvpe.pt", "rvc/assets/hubert_base/pytorch_model.bin",
               "trained-voice.index")
# What a model folder from a stranger may hold where a model file belongs, and which file.
UNREADABLE = [(make, name) for make in (link_to_zero, os.mkfifo) for name in MODEL_FILES] + [
    (sparse_20_gib, "checkpoints/best.pth"), (nested_a_million_deep, "checkpoints/best.pth")]


@pytest.mark.parametrize("make, name", UNREADABLE, ids=[f"{make.__name__} as {name}" for make, name in UNREADABLE])
def test_a_model_file_that_is_no_archive_is_refused_at_once_and_the_worker_lives(make, name, tmp_path):
    with worker_on_built_folder(tmp_path) as refused:
        model_file = tmp_path / "model" / name
        model_file.unlink()
        make(model_file)
        lines = bounded_job(refused, "a", voice(1))
        assert lines == [{"id": "a", "error": "Local RVC region rendering failed.", "reason": "model-file"}]
        assert refused.process.poll() is None
        # Nothing of a file's length was read into memory: the sparse one claims 20 GiB.
        assert peak_memory(refused.process) < 2**30
