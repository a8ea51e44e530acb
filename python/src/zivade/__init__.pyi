from typing import Union

from ._core import MATH as MATH, Tov as Tov, Vak as Vak

__version__: str
__all__ = ["Vak", "Tov", "load", "MATH"]

def load(data: Union[bytes, bytearray, memoryview]) -> Union[Vak, Tov]: ...
