from typing import Union

from ._core import MATH as MATH, Tov as Tov, TovPanel as TovPanel, Vak as Vak, VakPanel as VakPanel

__version__: str
__all__ = ["Vak", "Tov", "VakPanel", "TovPanel", "load", "MATH"]

def load(data: Union[bytes, bytearray, memoryview]) -> Union[Vak, Tov, VakPanel, TovPanel]: ...
