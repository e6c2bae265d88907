#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 the authors of Ziredozo Doreza Vivuduv. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: zdv_search
short_description: List the Ethernet modules on a site's LAN
description:
  - Runs C(zdv search) on the site host and returns the modules that answered the broadcast search.
  - Never reports a change.
extends_documentation_fragment:
  - ziredozo.zdv.common
attributes:
  check_mode:
    support: full
    description: A search changes nothing, so it runs in check mode too.
"""

EXAMPLES = r"""
- name: Find the modules of the site
  ziredozo.zdv.zdv_search:
    adapter: eth1
  register: found

- name: Show their addresses
  ansible.builtin.debug:
    msg: "{{ found.modules | map(attribute='ip') | list }}"
"""

RETURN = r"""
modules:
  description:
    - The modules that answered, sorted by device ID as zdv sorts them.
    - Empty when none answered.
  returned: always
  type: list
  elements: dict
  contains:
    id:
      description: The device ID.
      type: str
      sample: MOD-01
    ip:
      description: The module's IPv4 address.
      type: str
      sample: 10.99.0.11
    mask:
      description: Its subnet mask.
      type: str
      sample: 255.255.255.0
    gateway:
      description: Its gateway.
      type: str
      sample: 10.99.0.1
    mac:
      description: Its MAC address.
      type: str
      sample: 00-1A-2B-00-00-01
    adapter:
      description: The site host's adapter it answered on (with C(adapter: all), any of them).
      type: str
      sample: eth1
    conflicts:
      description:
        - What is wrong with it among the others, empty when nothing is
        - C(shared-ip) and C(shared-mac) (another module answers with the same address), C(outside-subnet)
          (its address is outside the adapter's subnet), C(gateway-outside-subnet).
      type: list
      elements: str
      sample: [shared-ip]
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ziredozo.zdv.plugins.module_utils.zdv_command import Zdv, common_argument_spec


def main():
    module = AnsibleModule(argument_spec=common_argument_spec(), supports_check_mode=True)
    module.exit_json(changed=False, modules=Zdv(module).search())


if __name__ == "__main__":
    main()
