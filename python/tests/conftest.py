"""Where the built simulator, its variants and the commands are: given by the build
(ctest sets the variables), as the build tree has them."""

import os
from pathlib import Path

import pytest


def built(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} is not set: run these tests through ctest")
    return Path(value)


@pytest.fixture
def sim():
    return built("BRENVIK_TEST_SIM")


@pytest.fixture
def variants():
    return built("BRENVIK_TEST_VARIANTS")


@pytest.fixture
def record_tool():
    return built("BRENVIK_TEST_RECORD")


@pytest.fixture
def needs_dependency():
    return built("BRENVIK_TEST_NEEDS_DEPENDENCY")


@pytest.fixture
def settings(monkeypatch):
    """Sets the simulator's settings, which it reads when Start is called."""
    for name in list(os.environ):
        if name.startswith("BRENVIK_SIM_"):
            monkeypatch.delenv(name)

    def set_all(**values):
        for name, value in values.items():
            monkeypatch.setenv("BRENVIK_SIM_" + name, str(value))

    return set_all
