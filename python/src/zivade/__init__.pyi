from ._core import Tov as Tov, Vak as Vak, load as load

__version__: str
__all__ = ["Vak", "Tov", "load"]
