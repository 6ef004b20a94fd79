# Types of the extension module vesk_analyzer, for type checkers and IDEs. Every parameter binds
# by position or by keyword; the defaults are those the functions report in their signatures.
# tests/module/test_stub.py holds this file to what the built module accepts.
from typing import Final, NoReturn, SupportsFloat, SupportsIndex

__all__ = ["analyze_path", "autowrap_path", "suggest_yaml_diff", "__schema_version__"]

__schema_version__: Final = "0.2.0"

def analyze_path(path: str, pack_dir: str | None = None, pattern_dir: str | None = None) -> str:
    """Analyses the Python source tree at `path` and returns its BuildManifest as compact JSON.

    Framework packs come from `pack_dir`, pattern packs from `pattern_dir`; left out or None,
    they are `<path>/packs/frameworks` and `<path>/packs/patterns`. A failure of the work raises
    RuntimeError.
    """

def autowrap_path(_path: str) -> int:
    """A placeholder: accepts a str and returns 0."""

def suggest_yaml_diff(
    pack_dir: str,
    model_dir: str,
    calls_json: str,
    quantized: bool = True,
    min_score: SupportsFloat | SupportsIndex = 0.45,
    top_k: SupportsIndex = 5,
    min_agree: SupportsIndex = 3,
) -> NoReturn:
    """Checks its arguments, reads `calls_json` and loads the packs of `pack_dir`, then raises
    RuntimeError: the suggest mode is not available in this build."""
