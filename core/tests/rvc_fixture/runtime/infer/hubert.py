"""Test stand-in for the feature model: reads its files as the real one would."""

import json
import os

import torch


def load_hubert_model(device, is_half):
    assets = os.path.join(os.environ["rmvpe_root"], "hubert_base")
    with open(os.path.join(assets, "config.json"), encoding="utf-8") as config:
        json.load(config)
    return {"device": device, "is_half": is_half,
            "weights": torch.load(os.path.join(assets, "pytorch_model.bin"), map_location=device)}
