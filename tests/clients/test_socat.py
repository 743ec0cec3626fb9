"""socat against the simulator: the guide's recipe as it stands there, and
its trap (crnl with a CR typed as well sends CR CR LF)."""
import shutil
import subprocess
import unittest

from clientsupport import address, Simulator, guide_block, is_reading


def shell(command):
    return subprocess.run(["bash", "-c", command], capture_output=True, timeout=30,
                          check=True).stdout


@unittest.skipUnless(shutil.which("socat"), "socat is not installed")
class Socat(unittest.TestCase):
    def test_the_recipe_prints_the_reply(self):
        recipe = guide_block("recipe: socat", "sh").replace("127.0.0.1", address(0))
        with Simulator(address(0)):
            output = shell(recipe)
        self.assertTrue(output.endswith(b"\n") and not output.endswith(b"\r\n"), output)
        self.assertTrue(is_reading(output[:-1].decode("ascii")), output)

    def test_a_typed_cr_with_crnl_is_not_taken(self):
        send = "printf 'SDO 0x4410,4,0LF\\r\\n' | socat -t 0.2 - TCP:%s:55000" % address(0)
        with Simulator(address(0)):
            self.assertEqual(shell(send + ",crnl"), b"E1\n")
            self.assertEqual(shell(send), b"0\r\n")


if __name__ == "__main__":
    unittest.main()
