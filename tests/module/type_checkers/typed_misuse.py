# Mistakes that type checkers must report against the installed stub: every line that ends with
# a "# wrong:" comment, and no other.
from pathlib import Path

import vesk_analyzer

vesk_analyzer.analyse_path("project")  # wrong: misspelt function
vesk_analyzer.analyze_path(Path("project"))  # wrong: a Path, not a str
vesk_analyzer.analyze_path("project", packs="p")  # wrong: no such keyword
count: int = vesk_analyzer.analyze_path("project")  # wrong: the result is a str
vesk_analyzer.autowrap_path()  # wrong: the argument is required
vesk_analyzer.suggest_yaml_diff("p", "m", "[]", quantized="yes")  # wrong: not a bool
