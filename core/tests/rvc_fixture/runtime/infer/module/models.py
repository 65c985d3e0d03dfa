"""Test stand-in for the voice model: one FIR layer whose taps come from the checkpoint."""

import torch


class SynthesizerTrnMs768NSFsid(torch.nn.Module):
    def __init__(self, spec_channels, segment_size, taps, is_half, sr, **_):
        super().__init__()
        assert (spec_channels, segment_size, is_half, sr) == (1025, 32, False, 40000)
        self.fir = torch.nn.Conv1d(1, 1, taps, bias=False, padding=taps // 2)

    def forward(self, samples):
        with torch.no_grad():
            x = torch.as_tensor(samples, dtype=torch.float32).reshape(1, 1, -1)
            return self.fir(x).reshape(-1)[: len(samples)].numpy()
