# A user's typed code that type checkers must accept against the installed stub.
import json
from pathlib import Path

import vesk_analyzer
from vesk_analyzer import analyze_path


def manifest(project: Path, packs: Path | None = None) -> dict[str, object]:
    text: str = analyze_path(str(project), pack_dir=str(packs) if packs else None)
    result: dict[str, object] = json.loads(text)
    return result


def schema() -> str:
    return vesk_analyzer.__schema_version__


def placeholder() -> int:
    return vesk_analyzer.autowrap_path(_path="x")


def suggest(calls: str) -> None:
    try:
        vesk_analyzer.suggest_yaml_diff("packs", "model", calls, quantized=False, min_score=0.5, top_k=3)
    except RuntimeError:
        pass
