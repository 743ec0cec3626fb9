"""JSON records into a real Mosquitto broker through mosquitto_pub, received
by mosquitto_sub: the recipes of docs/cli.md, every record in order, and the
QoS 1 recipe through a restart of the broker."""
import json
import os
import re
import shutil
import tempfile
import unittest

from feedsupport import (Broker, Simulator, Subscriber, address, end_recipe, run_recipe,
                         wait_for)

HOST = address(0)
TOPIC = "lab/sorvin"
RUN_LIMIT = 90
RECORDS = 50


def sim_requests(folder):
    with open(os.path.join(folder, "device_sim.log"), encoding="utf-8") as log:
        return len(re.findall(r" -> ", log.read()))


class Mqtt(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sorvin-mqtt-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def subscribed(self):
        with open(os.path.join(self.folder, "mosquitto.log"), encoding="utf-8") as log:
            return re.search(r"^.*\b%s \(QoS 1\)$" % re.escape(TOPIC), log.read(), re.M)

    def subscribe(self):
        subscriber = Subscriber(HOST, TOPIC, self.folder).start()
        wait_for(self.subscribed, "the subscription", process=subscriber.process)
        return subscriber

    def received(self, subscriber):
        """The records received, a repeat of the one before dropped (QoS 1
        delivers at least once)."""
        records = []
        for line in subscriber.lines():
            record = json.loads(line)
            if not records or records[-1] != record:
                records.append(record)
        return records

    def check_records(self, records):
        self.assertEqual(len(records), RECORDS)
        times = [record["timestamp"] for record in records]
        self.assertEqual(times, sorted(set(times)))
        self.assertTrue(all(r["status"] == "ok" and r["address"] == HOST for r in records))

    def test_the_recipe_delivers_every_record_in_order(self):
        with Simulator(HOST, self.folder), Broker(HOST, self.folder):
            subscriber = self.subscribe()
            try:
                recipe = run_recipe("mqtt", HOST, self.folder)
                self.addCleanup(end_recipe, recipe)
                out, err = recipe.communicate(timeout=RUN_LIMIT)
                self.assertEqual(recipe.returncode, 0, err)
                wait_for(lambda: len(subscriber.lines()) >= RECORDS, "every record", RUN_LIMIT)
            finally:
                subscriber.stop()
        self.check_records(self.received(subscriber))

    # The broker stopped in the middle of the run and started again: the
    # publisher keeps what it could not send and sends it once it is back.
    # (At QoS 0, the first recipe, this loses records.)
    def test_the_qos1_recipe_outlasts_a_broker_restart(self):
        with Simulator(HOST, self.folder):
            broker = Broker(HOST, self.folder).start()
            subscriber = self.subscribe()
            try:
                recipe = run_recipe("mqtt qos1", HOST, self.folder)
                self.addCleanup(end_recipe, recipe)
                wait_for(lambda: len(subscriber.lines()) >= 10, "10 records", RUN_LIMIT)
                broker.stop()
                wait_for(lambda: sim_requests(self.folder) >= 25, "25 requests", RUN_LIMIT)
                broker.start()
                out, err = recipe.communicate(timeout=RUN_LIMIT)
                self.assertEqual(recipe.returncode, 0, err)
                wait_for(lambda: len(self.received(subscriber)) >= RECORDS, "every record",
                         RUN_LIMIT)
            finally:
                subscriber.stop()
                broker.stop()
        self.check_records(self.received(subscriber))


if __name__ == "__main__":
    unittest.main()
