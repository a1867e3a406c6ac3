import os
import subprocess
import json

import pytest


def batch(*arguments: str) -> list:
    """The JSON objects that quellane-batch --json prints for the arguments."""
    completed = subprocess.run([os.environ["QUELLANE_BATCH"], "--json", "--quiet", *arguments],
                               check=True, capture_output=True, text=True)
    return [json.loads(line) for line in completed.stdout.splitlines()]


@pytest.fixture
def cli():
    return batch
