"""The type stub (module/vesk_analyzer.pyi) against the built module: the same names, and for each
function the parameters that the module really binds, by position and by keyword, with the
defaults its signature reports."""
import ast
import inspect
import re

import pytest

from conftest import SOURCE_DIR

STUB = SOURCE_DIR / "module" / "vesk_analyzer.pyi"


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def stub_functions():
    return {node.name: node for node in stub_tree().body if isinstance(node, ast.FunctionDef)}


def stub_parameters(function):
    """(name, kind, default) of each parameter of a stub function; `inspect.Parameter.empty`
    where there is no default."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(args.defaults)) + [
        ast.literal_eval(d) for d in args.defaults]
    kinds = [inspect.Parameter.POSITIONAL_ONLY] * len(args.posonlyargs) + [
        inspect.Parameter.POSITIONAL_OR_KEYWORD] * len(args.args)
    result = [(a.arg, kind, default) for a, kind, default in zip(positional, kinds, defaults)]
    for a, default in zip(args.kwonlyargs, args.kw_defaults):
        result.append((a.arg, inspect.Parameter.KEYWORD_ONLY,
                       inspect.Parameter.empty if default is None else ast.literal_eval(default)))
    assert args.vararg is None and args.kwarg is None
    return result


def test_stub_names_are_the_modules(vesk):
    tree = stub_tree()
    assigned = {}
    for node in tree.body:
        if isinstance(node, ast.Assign):
            assigned[node.targets[0].id] = ast.literal_eval(node.value)
        elif isinstance(node, ast.AnnAssign):
            assigned[node.target.id] = ast.literal_eval(node.value)
    assert assigned.pop("__all__") == vesk.__all__
    assert assigned == {name: getattr(vesk, name) for name in assigned}
    assert sorted([*assigned, *stub_functions()]) == sorted(vesk.__all__)


class Unconvertible:
    """A value that no parameter converts, so that a call fails right after binding."""


@pytest.mark.parametrize("name", sorted(stub_functions()))
def test_stub_signature_is_what_the_module_binds(vesk, name):
    function = getattr(vesk, name)
    expected = stub_parameters(stub_functions()[name])
    reported = [(p.name, p.kind, p.default) for p in inspect.signature(function).parameters.values()]
    assert reported == expected

    names = [n for n, _, _ in expected]
    first = names[0]
    positional = [n for n, kind, _ in expected if kind is not inspect.Parameter.KEYWORD_ONLY]
    keyword = [n for n, kind, _ in expected if kind is not inspect.Parameter.POSITIONAL_ONLY]
    required = [n for n, _, default in expected if default is inspect.Parameter.empty]

    def binding_error(*args, **kwargs):
        with pytest.raises(TypeError) as caught:
            function(*args, **kwargs)
        return caught.value

    # Every keyword the stub allows binds: the first conversion fails, not the binding.
    error = binding_error(**{n: Unconvertible() for n in keyword})
    assert getattr(error, "__notes__", None) == ["while processing '%s'" % first]
    # As many positional arguments as the stub has bind; one more does not.
    error = binding_error(*[Unconvertible()] * len(positional))
    assert getattr(error, "__notes__", None) == ["while processing '%s'" % first]
    error = binding_error(*[Unconvertible()] * (len(positional) + 1))
    assert re.search(r"takes .*%d positional arguments but %d were given" % (len(positional), len(positional) + 1),
                     str(error))
    # What the stub leaves without a default is what the module requires.
    error = binding_error()
    assert str(error).startswith("%s() missing %d required positional argument" % (name, len(required)))
    assert re.findall(r"'([^']+)'", str(error).split(": ", 1)[1]) == required
