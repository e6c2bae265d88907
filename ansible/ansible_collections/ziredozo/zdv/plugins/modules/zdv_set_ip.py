#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 the authors of Ziredozo Doreza Vivuduv. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: zdv_set_ip
short_description: Give one module, named by its MAC address, a device ID and IP settings
description:
  - Searches the site's LAN and compares the module's settings with those given.
    Only when they differ does it run C(zdv set-ip), which sends the IP setup command
    and then searches again until the module answers with its new settings.
  - Settings not given keep the module's current values.
  - A module no search finds, or a malformed value, fails the task with zdv's message.
extends_documentation_fragment:
  - ziredozo.zdv.common
attributes:
  check_mode:
    support: full
    description: Searches and says whether the settings would change; sends no IP setup command.
  diff_mode:
    support: full
    description: Shows the module's settings before and after.
options:
  mac:
    description:
      - The module's MAC address, as C(00-1A-2B-00-00-01), C(00:1a:2b:00:00:01) or C(001A2B000001).
    type: str
    required: true
  ip:
    description: The IPv4 address to give the module.
    type: str
  mask:
    description: The subnet mask.
    type: str
  gateway:
    description: The gateway address.
    type: str
  id:
    description: The device ID, 1 to 20 characters.
    type: str
"""

EXAMPLES = r"""
- name: Give the pump's module its fixed address and name
  ziredozo.zdv.zdv_set_ip:
    mac: 00-1A-2B-00-00-02
    ip: 10.99.0.42
    id: PUMP-2
    adapter: eth1
"""

RETURN = r"""
module:
  description: The module's settings after the task (what they would be in check mode).
  returned: success
  type: dict
  contains:
    id:
      description: The device ID.
      type: str
      sample: PUMP-2
    ip:
      description: The IPv4 address.
      type: str
      sample: 10.99.0.42
    mask:
      description: The subnet mask.
      type: str
      sample: 255.255.255.0
    gateway:
      description: The gateway.
      type: str
      sample: 10.99.0.1
    mac:
      description: The MAC address.
      type: str
      sample: 00-1A-2B-00-00-02
before:
  description: The module's settings as the search before the command found them.
  returned: when the search found the module
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ziredozo.zdv.plugins.module_utils.zdv_command import Zdv, common_argument_spec, mac_digits

FIELDS = ("id", "ip", "mask", "gateway")
# A module's ID field holds 20 bytes; a full one runs on into the text the search shows.
ID_FIELD = 20


def same(field, current, wanted):
    if field == "id":
        return (current or "")[:ID_FIELD] == wanted[:ID_FIELD]
    return current == wanted


def main():
    spec = common_argument_spec()
    spec.update(
        mac=dict(type="str", required=True),
        ip=dict(type="str"),
        mask=dict(type="str"),
        gateway=dict(type="str"),
        id=dict(type="str"),
    )
    module = AnsibleModule(argument_spec=spec, required_one_of=[list(FIELDS)], supports_check_mode=True)
    zdv = Zdv(module)
    wanted = dict((field, module.params[field]) for field in FIELDS if module.params[field] is not None)

    digits = mac_digits(module.params["mac"])
    before = next((found for found in zdv.search() if digits and mac_digits(found["mac"]) == digits), None)
    if before is not None and all(same(field, before[field], value) for field, value in wanted.items()):
        module.exit_json(changed=False, module=before, before=before)
    if before is None and module.check_mode:
        zdv.fail_no_module(module.params["mac"])

    after = dict(before or dict(mac=module.params["mac"]), **wanted)
    result = dict(changed=True, module=after)
    if before is not None:
        result.update(before=before, diff=dict(before=before, after=after))
    if module.check_mode:
        module.exit_json(**result)
    # A module the first search missed is left to zdv, whose own search says whether it is there.
    arguments = [module.params["mac"]]
    for field, value in wanted.items():
        arguments += ["--" + field, value]
    status, _, err = zdv.run("set-ip", arguments)
    if status != 0:
        zdv.fail("set-ip", status, err)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
