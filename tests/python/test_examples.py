"""The examples run headless and draw their figures."""

import os
import subprocess
import sys

import pytest

EXAMPLES = os.environ["QUELLANE_EXAMPLES"]


@pytest.mark.parametrize("script, options", [("porosity_study.py", ["--quick"]),
                                             ("image_specimen.py", [])])
def test_an_example_draws_its_figure(tmp_path, script, options):
    figure = tmp_path / "figure.png"
    subprocess.run([sys.executable, os.path.join(EXAMPLES, script), str(figure), *options],
                   check=True, cwd=tmp_path, timeout=300)
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
