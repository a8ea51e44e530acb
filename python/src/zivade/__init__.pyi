from typing import Union

from ._core import Tov as Tov, Vak as Vak

__version__: str
__all__ = ["Vak", "Tov", "load"]

def load(data: Union[bytes, bytearray, memoryview]) -> Union[Vak, Tov]: ...
