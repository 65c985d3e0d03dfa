"""Test stand-in for the pitch model."""

import os

import torch


class RMVPE:
    def __init__(self):
        self.weights = torch.load(os.path.join(os.environ["rmvpe_root"], "rmvpe.pt"), map_location="cpu")
