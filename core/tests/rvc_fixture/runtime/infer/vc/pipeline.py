"""Test stand-in for the conversion pipeline: 16 kHz in, the voice model's FIR at 40 kHz, a gain
read from the trained index, 16-bit scale out. Each call is logged to the file that
PELMORA_RVC_STANDIN_LOG names, with the working folder and the environment it ran in. While the
file that PELMORA_RVC_STANDIN_FAIL names exists, every call fails, as a broken runtime would. Each
call moves the file that PELMORA_RVC_STANDIN_TOUCH names a second later, as a user replacing a
model file while a job runs would. Every call but a process's first waits while the file that
PELMORA_RVC_STANDIN_HOLD names exists, as a runtime busy on a long region would. Each call maps
as many bytes as PELMORA_RVC_STANDIN_MAP says, untouched, as a runtime that grows without bound
would."""

import json
import os
import time

import faiss
import numpy as np
from scipy.signal import resample_poly

from infer.rmvpe import RMVPE


class Pipeline:
    def __init__(self, sr, x_pad, x_query, x_center, x_max, is_half, device):
        assert (sr, x_pad, x_query, x_center, x_max, is_half, device) == (40000, 1, 6, 38, 41, False, "cpu")
        self.pitch = RMVPE()
        self.calls = 0

    def pipeline(self, hubert, net, sid, audio, times, f0_up_key, f0_method, file_index, index_rate, if_f0,
                 tgt_sr, resample_sr, rms_mix_rate, version, protect):
        assert (sid, times, f0_up_key, f0_method, index_rate, if_f0, tgt_sr, resample_sr, rms_mix_rate, version,
                protect) == (0, [0, 0, 0], 0, "rmvpe", .25, 1, 40000, 0, .25, "v2", .33)
        assert audio.dtype == np.float32 and audio.ndim == 1
        mapped = np.empty(int(os.environ.get("PELMORA_RVC_STANDIN_MAP", "0")), np.uint8)
        del mapped
        fail = os.environ.get("PELMORA_RVC_STANDIN_FAIL")
        if fail and os.path.exists(fail):
            raise RuntimeError("the stand-in runtime is set to fail")
        index = faiss.read_index(file_index)
        gain = float(index.reconstruct_n(0, index.ntotal)[0][0])
        converted = net(resample_poly(audio.astype(np.float64), 5, 2)) * gain * 32768
        touch = os.environ.get("PELMORA_RVC_STANDIN_TOUCH")
        if touch:
            moved = os.stat(touch).st_mtime + 1
            os.utime(touch, (moved, moved))
        self.calls += 1
        hold = os.environ.get("PELMORA_RVC_STANDIN_HOLD")
        while hold and self.calls > 1 and os.path.exists(hold):
            time.sleep(0.01)
        log = os.environ.get("PELMORA_RVC_STANDIN_LOG")
        if log:
            with open(log, "a", encoding="utf-8") as out:
                out.write(json.dumps({"cwd": os.getcwd(), "rmvpe_root": os.environ.get("rmvpe_root"),
                                      "threads": os.environ.get("OMP_NUM_THREADS"), "index": id(index),
                                      "samples": len(audio)}) + "\n")
        return converted
