"""The package's own texts: the examples of its docstrings run, and the extension's stub says
what the extension has."""

import ast
import doctest
import inspect
import os
import re

import quellane
from quellane import _quellane


def test_the_docstring_examples_run():
    failed, attempted = doctest.testmod(quellane, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert failed == 0 and attempted > 0


def stub_signature(function: ast.FunctionDef) -> list[tuple[str, bool]]:
    """(name, has a default) of each parameter of a stub's function, "self" left out; a
    positional-only one is named as pybind11 names an argument it was given no name for."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [False] * (len(positional) - len(arguments.defaults)) + [True] * len(
        arguments.defaults)
    names = [f"arg{k}" if k < len(arguments.posonlyargs) else a.arg
             for k, a in enumerate(positional)]
    return [(n, d) for n, d in zip(names, defaults) if n != "self"]


def module_signature(function) -> list[tuple[str, bool]]:
    """The same of a function of the extension, from the signature pybind11 puts in its doc."""
    [signature] = re.findall(rf"^{function.__name__}\((.*)\) ->", function.__doc__, re.M)
    parameters = [p for p in re.split(r",\s*(?![^\[]*\])", signature) if p]
    return [(p.split(":")[0].strip(), "=" in p) for p in parameters if p.split(":")[0] != "self"]


def stub_tree():
    path = os.path.join(os.path.dirname(_quellane.__file__), "_quellane.pyi")
    with open(path, encoding="utf-8") as stub:
        return ast.parse(stub.read())


def members(body) -> dict:
    """Each name a stub's body defines: a function node, or "value" for an annotated name."""
    found = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            found[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            found[node.target.id] = "value"
    return found


def public(names) -> set:
    return {n for n in names if not n.startswith("_")}


def test_the_extensions_stub_matches_the_extension():
    stub = members(stub_tree().body)
    assert public(stub) | {"__version__"} == public(vars(_quellane)) | {"__version__"}
    assert stub["__version__"] == "value" and isinstance(_quellane.__version__, str)
    for name, node in stub.items():
        if isinstance(node, ast.FunctionDef):
            assert stub_signature(node) == module_signature(getattr(_quellane, name)), name
    stub_class = members(stub["Specimen"].body)
    assert public(stub_class) == public(dir(_quellane.Specimen))
    for name, node in stub_class.items():
        decorators = {ast.unparse(d) for d in node.decorator_list}
        member = inspect.getattr_static(_quellane.Specimen, name)
        assert ("property" in decorators) == isinstance(member, property), name
        if "property" not in decorators:
            assert ("staticmethod" in decorators) == isinstance(member, staticmethod), name
            assert stub_signature(node) == module_signature(getattr(_quellane.Specimen, name)), name
