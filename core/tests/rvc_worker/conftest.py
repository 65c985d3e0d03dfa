"""The worker script is a resource of the core, not a package: tests import it from there."""

import sys
from pathlib import Path

RESOURCES = Path(__file__).resolve().parents[2] / "resources"
sys.path.insert(0, str(RESOURCES))
